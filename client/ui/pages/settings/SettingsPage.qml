import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Nerova

// The user's settings, each saved at once and shown as read back from the store, and the
// links to the website and the policies.
Rectangle {
    id: page

    objectName: "settingsPage"

    readonly property string title: "设置"
    // The window's width decides, not the page's.
    property bool wide: ShellRules.isWide(Window.width)
    readonly property alias controller: settings

    function _open(url) {
        PolicyLinks.open(url);
    }

    color: AppTheme.colors.background

    SettingsController {
        id: settings
    }

    // Rows one under another with a line between neighbours.
    component Section: Rectangle {
        default property alias rows: column.data

        width: parent.width
        height: column.height + 2
        radius: 10
        color: AppTheme.colors.surface
        border.width: 1
        border.color: AppTheme.colors.outlineVariant

        Column {
            id: column

            x: 1
            y: 1
            width: parent.width - 2
        }
    }

    component Divider: Rectangle {
        width: parent.width
        height: 1
        color: AppTheme.colors.outlineVariant
    }

    // A title, an optional subtitle under it and a control at the right end.
    component SettingRow: Item {
        id: row

        property string title
        property string subtitle
        default property alias control: trailing.data

        width: parent.width
        implicitHeight: Math.max(texts.implicitHeight, trailing.height) + 24

        Column {
            id: texts

            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: trailing.x - 12 - x
            spacing: 3

            Text {
                width: parent.width
                text: row.title
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: Math.round(14.5)
                color: AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }

            MonoText {
                width: parent.width
                visible: row.subtitle !== ""
                text: row.subtitle
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                size: 11
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.45)
                wrapMode: Text.Wrap
            }
        }

        Item {
            id: trailing

            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    // A switch that shows the stored value: a tap asks for the change and leaves the switch
    // as it is until the change has been read back.
    component SettingSwitch: AppSwitch {
        id: toggle

        property string name
        signal changeRequested(bool on)

        checkable: false
        focusPolicy: Qt.StrongFocus
        Accessible.name: name
        Accessible.checkable: true
        Accessible.checked: checked
        Accessible.onPressAction: clicked()
        Accessible.onToggleAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: changeRequested(!checked)

        FocusRing {
            controlRadius: 18
        }
    }

    // A row that opens an address in the browser. A plain item, not a button: assistive
    // technology reads it as a link (the toolkit's buttons always call themselves buttons).
    component LinkRow: Item {
        id: link

        property string title
        property url address

        signal clicked()

        width: parent.width
        implicitHeight: label.implicitHeight + 28
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: title
        Accessible.focusable: true
        Accessible.focused: activeFocus
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Keys.onSpacePressed: clicked()
        onClicked: page._open(address)

        HoverHandler {
            id: hover

            cursorShape: Qt.PointingHandCursor
        }

        TapHandler {
            id: tap

            onTapped: link.clicked()
        }

        Rectangle {
            anchors.fill: parent
            radius: 9
            color: link.activeFocus ? AppTheme.fade(AppTheme.colors.onSurface, 0.06) : "transparent"

            Ripple {
                anchors.fill: parent
                clipRadius: 9
                pressed: tap.pressed
                anchor: link
                active: tap.pressed || hover.hovered
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.08)
            }
        }

        // Only the keyboard focuses it, so active focus is keyboard focus.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            visible: link.activeFocus
            radius: 12
            color: "transparent"
            border.width: 2
            border.color: AppTheme.colors.secondary
        }

        Item {
            anchors.fill: parent

            Text {
                id: label

                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: link.title
                font.pixelSize: Math.round(14.5)
                color: AppTheme.colors.onSurface
            }

            AppIcon {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "openInNew"
                size: 16
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.4)
            }
        }
    }

    // The three theme modes side by side; the one in force is highlighted.
    component ThemeSeg: Rectangle {
        id: seg

        property string mode
        signal chosen(string mode)

        implicitWidth: segments.implicitWidth + 6
        implicitHeight: segments.implicitHeight + 6
        radius: 9
        color: AppTheme.colors.surfaceContainerHighest
        border.width: 1
        border.color: AppTheme.colors.outline

        Row {
            id: segments

            x: 3
            y: 3

            Repeater {
                model: [{ "mode": "dark", "label": "深色" },
                        { "mode": "light", "label": "浅色" },
                        { "mode": "system", "label": "系统" }]

                T.RadioButton {
                    id: segment

                    required property var modelData
                    readonly property bool current: modelData.mode === seg.mode

                    objectName: "theme:" + modelData.mode
                    text: modelData.label
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 7
                    bottomPadding: 7
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    checkable: false
                    autoExclusive: false
                    checked: current
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    Accessible.checked: current
                    Accessible.onPressAction: clicked()
                    Accessible.onToggleAction: clicked()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: seg.chosen(modelData.mode)

                    FocusRing {
                        controlRadius: 7
                    }

                    background: Rectangle {
                        radius: 7
                        color: segment.current ? AppTheme.fade(AppTheme.colors.secondary, 0.16)
                                               : "transparent"
                        border.width: segment.current || segment.visualFocus ? 1 : 0
                        border.color: segment.current ? AppTheme.fade(AppTheme.colors.secondary, 0.5)
                                                      : AppTheme.colors.outline
                    }

                    contentItem: MonoText {
                        text: segment.text
                        size: 12
                        weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        color: segment.current ? AppTheme.colors.secondary
                                               : AppTheme.fade(AppTheme.colors.onSurface, 0.6)
                    }
                }
            }
        }
    }

    TopBar {
        id: topBar

        objectName: "topBar"
        visible: page.wide
        width: parent.width
        title: page.title

        MonoText {
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: 8
            text: "SYSTEM"
            size: 12
            weight: Font.DemiBold
            spacing: 2.0
            color: AppTheme.fade(AppTheme.colors.onSurface, 0.4)
        }
    }

    PageHeader {
        id: header

        objectName: "pageHeader"
        visible: !page.wide
        width: parent.width
        title: page.title
        caption: "SYSTEM"
    }

    Item {
        id: body

        anchors.top: page.wide ? topBar.bottom : header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        ProgressRing {
            objectName: "loading"
            anchors.centerIn: parent
            visible: settings.phase === "loading"
            size: 32
            stroke: 3
            color: AppTheme.colors.secondary
        }

        Text {
            objectName: "failure"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 48)
            visible: settings.phase === "failed"
            text: settings.error
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: AppTheme.text.bodyMedium.font
            color: AppTheme.colors.onSurface
        }

        Flickable {
            id: flick

            objectName: "content"
            anchors.fill: parent
            visible: settings.phase === "ready"
            contentWidth: width
            contentHeight: sections.height + 32
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: sections

                width: Math.min(560, flick.width - 32)
                x: (flick.width - width) / 2
                y: 8
                spacing: 16

                Section {
                    SettingRow {
                        title: "默认加密"
                        subtitle: "新建配置时默认开启"

                        SettingSwitch {
                            objectName: "defaultEncrypted"
                            name: "默认加密"
                            checked: settings.defaultEncrypted
                            onChangeRequested: on => settings.setDefaultEncrypted(on)
                        }
                    }
                }

                Section {
                    SettingRow {
                        title: "主题"

                        ThemeSeg {
                            mode: settings.themeMode
                            onChosen: mode => settings.setThemeMode(mode)
                        }
                    }

                    Divider {}

                    SettingRow {
                        title: "启动自动连接"
                        subtitle: "打开 App 即建立隧道"

                        SettingSwitch {
                            objectName: "autoConnect"
                            name: "启动自动连接"
                            checked: settings.autoConnect
                            onChangeRequested: on => settings.setAutoConnect(on)
                        }
                    }

                    Divider {}

                    SettingRow {
                        title: "断网保护"
                        subtitle: "隧道未连通时阻止隧道外的流量"

                        SettingSwitch {
                            objectName: "killSwitch"
                            name: "断网保护"
                            checked: settings.killSwitch
                            onChangeRequested: on => settings.setKillSwitch(on)
                        }
                    }

                    Divider {}

                    SettingRow {
                        title: "启动时最小化到托盘"
                        subtitle: "窗口隐藏，只显示托盘图标"

                        SettingSwitch {
                            objectName: "startMinimized"
                            name: "启动时最小化到托盘"
                            checked: settings.startMinimized
                            onChangeRequested: on => settings.setStartMinimized(on)
                        }
                    }
                }

                Section {
                    LinkRow {
                        objectName: "link:site"
                        title: "官方网站"
                        address: PolicyLinks.site
                    }

                    Divider {}

                    LinkRow {
                        objectName: "link:privacy"
                        title: "隐私政策"
                        address: PolicyLinks.privacy
                    }

                    Divider {}

                    LinkRow {
                        objectName: "link:terms"
                        title: "服务条款与条件"
                        address: PolicyLinks.terms
                    }
                }
            }
        }
    }
}
