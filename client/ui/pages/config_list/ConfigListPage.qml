import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Nerova

// Every saved server configuration, to add, edit and delete them: two columns with the form
// beside the list on windows at least 900 wide, else one list whose entries open the form.
Rectangle {
    id: page

    // The layout follows the window's width, not the page's.
    property real windowWidth: Window.window ? Window.window.width : width

    readonly property bool wide: list.isWide(windowWidth)
    readonly property string countCaption: "NODES · " + list.count

    // `opener` gets the focus back when the dialog closes.
    function confirmDelete(profile, opener) {
        deleteDialog.profileId = profile.id;
        deleteDialog.profileName = profile.name;
        deleteDialog.opener = opener;
        deleteDialog.byKeyboard = opener.visualFocus;
        deleteDialog.open();
    }

    color: AppTheme.colors.background

    ConfigListController {
        id: list
    }

    // ---- wide: the node column, a divider, the detail area ----
    Item {
        objectName: "wideLayout"
        anchors.fill: parent
        visible: page.wide

        Rectangle {
            id: nodeColumn

            objectName: "nodeColumn"
            width: 300
            height: parent.height
            color: AppTheme.colors.surfaceContainerHigh

            Item {
                id: columnHeader

                width: parent.width
                height: 52

                MonoText {
                    objectName: "nodeCount"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.countCaption
                    size: 11
                    weight: Font.Bold
                    spacing: 1.2
                    color: AppTheme.fade(AppTheme.colors.onSurface, 0.5)
                }

                AbstractButton {
                    id: addButton

                    objectName: "addButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: addRow.implicitWidth + 20
                    implicitHeight: 30
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "新增"
                    Accessible.description: "新增配置"
                    Accessible.onPressAction: clicked()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: list.setCreating(true)

                    FocusRing {
                        controlRadius: 6
                    }

                    background: Rectangle {
                        radius: 6
                        color: addButton.hovered || addButton.visualFocus
                               ? AppTheme.fade(AppTheme.colors.secondary, 0.12) : "transparent"
                        border.width: 1
                        border.color: AppTheme.fade(AppTheme.colors.secondary, 0.6)
                    }

                    contentItem: Item {
                        Row {
                            id: addRow

                            anchors.centerIn: parent
                            spacing: 4

                            AppIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "plus"
                                size: 14
                                color: AppTheme.colors.secondary
                            }

                            MonoText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "新增"
                                size: 12
                                weight: Font.DemiBold
                                color: AppTheme.colors.secondary
                            }
                        }
                    }
                }
            }

            Rectangle {
                id: columnDivider

                anchors.top: columnHeader.bottom
                width: parent.width
                height: 1
                color: AppTheme.colors.divider
            }

            ListView {
                id: rows

                objectName: "rows"
                anchors.top: columnDivider.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: list.profiles
                ScrollBar.vertical: ScrollBar {}

                delegate: NodeRow {
                    required property var modelData

                    width: rows.width
                    profile: modelData
                }
            }

            ProgressRing {
                objectName: "wideLoading"
                anchors.centerIn: rows
                visible: list.count === 0 && list.loading
                size: 24
                color: AppTheme.colors.secondary
            }

            Text {
                objectName: "wideEmpty"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: rows
                visible: list.count === 0 && !list.loading
                text: "— 暂无节点 —"
                font: AppTheme.text.bodySmall.font
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.45)
            }
        }

        Rectangle {
            x: nodeColumn.width
            width: 1
            height: parent.height
            color: AppTheme.colors.divider
        }

        Item {
            id: detail

            x: nodeColumn.width + 1
            width: parent.width - x
            height: parent.height

            // One form per key: another profile, or creating mode, gets a fresh form.
            Repeater {
                model: page.wide && (list.creating || list.effectiveId !== "") ? [list.formKey] : []

                delegate: ConfigForm {
                    required property string modelData

                    objectName: "embeddedForm"
                    width: detail.width
                    height: detail.height
                    embedded: true
                    configId: modelData === "new" && list.creating ? "" : modelData
                    afterSave: () => list.setCreating(false)
                }
            }

            Text {
                objectName: "detailHint"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: parent
                visible: !list.creating && list.effectiveId === ""
                text: "选择左侧节点查看配置"
                font: AppTheme.text.bodyMedium.font
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.45)
            }
        }
    }

    // ---- narrow: header, the add button, the cards ----
    Item {
        objectName: "narrowLayout"
        anchors.fill: parent
        visible: !page.wide

        PageHeader {
            id: header

            objectName: "pageHeader"
            width: parent.width
            title: "配置"
            caption: page.countCaption
        }

        OutlinedButton {
            id: addConfig

            objectName: "addConfigButton"
            anchors.top: header.bottom
            x: 16
            width: parent.width - 32
            implicitHeight: 48
            text: "新增配置"
            onClicked: AppRouter.go("/config/new")

            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 6

                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "plus"
                        size: 18
                        color: AppTheme.colors.onSurface
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "新增配置"
                        font: AppTheme.text.labelLarge.font
                        color: AppTheme.colors.onSurface
                    }
                }
            }
        }

        Item {
            id: narrowArea

            anchors.top: addConfig.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            width: parent.width

            ProgressRing {
                objectName: "narrowLoading"
                anchors.centerIn: parent
                visible: list.loading
                size: 28
                color: AppTheme.colors.secondary
            }

            Text {
                objectName: "narrowError"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: parent
                width: parent.width - 48
                visible: !list.loading && list.error !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: list.error
                font: AppTheme.text.bodyMedium.font
                color: AppTheme.colors.onSurface
            }

            Column {
                objectName: "narrowEmpty"
                anchors.centerIn: parent
                visible: !list.loading && list.error === "" && list.count === 0
                spacing: 12

                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "server"
                    size: 56
                    color: AppTheme.fade(AppTheme.colors.onSurface, 0.3)
                }

                Text {
                    text: "还没有节点，点上方新增"
                    font: AppTheme.text.bodyMedium.font
                    color: AppTheme.fade(AppTheme.colors.onSurface, 0.5)
                }
            }

            ListView {
                id: cards

                objectName: "cards"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                visible: list.count > 0
                spacing: 8
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                bottomMargin: 16
                model: list.profiles
                ScrollBar.vertical: ScrollBar {}

                delegate: NodeCard {
                    required property var modelData

                    width: cards.width
                    profile: modelData
                }
            }
        }
    }

    AppDialog {
        id: deleteDialog

        property string profileId
        property string profileName
        property Item opener
        property bool byKeyboard: false

        objectName: "deleteDialog"
        width: Math.min(360, page.width - 48)
        title: "删除配置"
        onAccepted: list.remove(profileId)
        // The safe answer has the focus, so Enter right away keeps the profile.
        onOpened: deleteCancel.forceActiveFocus(byKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
        onClosed: {
            if (opener)
                opener.forceActiveFocus(byKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason);
            opener = null;
        }

        Text {
            objectName: "deleteMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: "确定删除 " + deleteDialog.profileName + "？"
            font: AppTheme.text.bodyMedium.font
            color: AppTheme.colors.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // Right-aligned, in reading order: "取消" comes first for Tab too.
        footer: Item {
            implicitHeight: footerRow.height + 8

            Row {
                id: footerRow

                anchors.right: parent.right
                anchors.rightMargin: 12
                spacing: 4

                AccentTextButton {
                    id: deleteCancel

                    objectName: "deleteCancel"
                    text: "取消"
                    onClicked: deleteDialog.reject()
                }

                AccentTextButton {
                    objectName: "deleteConfirm"
                    text: "删除"
                    ink: AppTheme.errorRed
                    onClicked: deleteDialog.accept()
                }
            }
        }
    }

    // The letter badge of a profile; tinted for the active one.
    component Avatar: Rectangle {
        property var profile
        readonly property bool active: profile.id === list.activeId

        width: 38
        height: 38
        radius: 9
        color: active ? AppTheme.fade(AppTheme.colors.secondary, 0.16)
                      : AppTheme.colors.surfaceContainerHighest
        border.width: 1
        border.color: active ? AppTheme.fade(AppTheme.colors.secondary, 0.4) : AppTheme.colors.outline

        MonoText {
            anchors.centerIn: parent
            text: list.avatarLetter(parent.profile.name)
            size: 15
            weight: Font.Bold
            color: parent.active ? AppTheme.colors.secondary : AppTheme.colors.onSurface
        }
    }

    // The name on one line, followed by "● 当前" for the active profile.
    component Meta: Row {
        property var profile
        readonly property bool active: profile.id === list.activeId

        spacing: 8

        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - (current.visible ? current.width + 8 : 0))
            text: parent.profile.name
            elide: Text.ElideRight
            maximumLineCount: 1
            font: AppTheme.text.titleSmall.font
            color: AppTheme.colors.onSurface
        }

        Text {
            id: current

            anchors.verticalCenter: parent.verticalCenter
            visible: parent.active
            text: "● 当前"
            font.pixelSize: 11
            color: AppTheme.upGreen
        }
    }

    component DeleteButton: AbstractButton {
        id: bin

        property string profileName

        implicitWidth: 34
        implicitHeight: 34
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: "删除"
        Accessible.description: "删除 " + profileName
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        FocusRing {
            controlRadius: 7
        }

        background: Rectangle {
            radius: 7
            color: bin.hovered || bin.visualFocus ? AppTheme.fade(AppTheme.errorRed, 0.12) : "transparent"
        }

        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                name: "bin"
                size: 18
                color: bin.hovered || bin.visualFocus ? AppTheme.errorRed
                                                      : AppTheme.fade(AppTheme.colors.onSurface, 0.5)
            }
        }
    }

    // An entry of the node column.
    component NodeRow: T.ItemDelegate {
        id: row

        property var profile
        readonly property bool shown: !list.creating && profile.id === list.effectiveId

        objectName: "row_" + profile.id
        implicitHeight: 62
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.name: profile.name
        Accessible.selectable: true
        Accessible.selected: shown
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: list.select(profile.id)

        FocusRing {
            anchors.margins: 2
            controlRadius: 0
        }

        background: Rectangle {
            color: row.shown ? AppTheme.colors.surface
                             : row.hovered || row.visualFocus
                               ? AppTheme.fade(AppTheme.colors.onSurface, 0.04) : "transparent"

            Rectangle {
                objectName: "accentBar"
                visible: row.shown
                width: 2.5
                height: parent.height
                color: AppTheme.colors.secondary
            }

            Rectangle {
                y: parent.height - 1
                width: parent.width
                height: 1
                color: AppTheme.colors.divider
            }
        }

        contentItem: Item {
            Avatar {
                id: rowAvatar

                x: 16
                anchors.verticalCenter: parent.verticalCenter
                profile: row.profile
            }

            Meta {
                anchors.left: rowAvatar.right
                anchors.leftMargin: 12
                anchors.right: rowBin.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                profile: row.profile
            }

            DeleteButton {
                id: rowBin

                objectName: "rowDelete_" + row.profile.id
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                profileName: row.profile.name
                onClicked: page.confirmDelete(row.profile, rowBin)

                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: "删除"
            }
        }
    }

    // An entry of the narrow list.
    component NodeCard: T.ItemDelegate {
        id: card

        property var profile
        readonly property bool active: profile.id === list.activeId

        objectName: "card_" + profile.id
        implicitHeight: 66
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.name: profile.name
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: AppRouter.go("/config/edit/" + profile.id)

        FocusRing {
            controlRadius: 10
        }

        background: Rectangle {
            objectName: "cardFrame"
            radius: 10
            color: card.hovered || card.visualFocus
                   ? Qt.tint(AppTheme.colors.surface, AppTheme.fade(AppTheme.colors.onSurface, 0.03))
                   : AppTheme.colors.surface
            border.width: 1
            border.color: card.active ? AppTheme.fade(AppTheme.upGreen, 0.5)
                                      : AppTheme.colors.outlineVariant
        }

        contentItem: Item {
            Avatar {
                id: cardAvatar

                x: 14
                anchors.verticalCenter: parent.verticalCenter
                profile: card.profile
            }

            Meta {
                anchors.left: cardAvatar.right
                anchors.leftMargin: 12
                anchors.right: cardBin.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                profile: card.profile
            }

            DeleteButton {
                id: cardBin

                objectName: "cardDelete_" + card.profile.id
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                profileName: card.profile.name
                onClicked: page.confirmDelete(card.profile, cardBin)
            }
        }
    }
}
