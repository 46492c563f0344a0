import QtCore
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Controls.Material
import QtQuick.Dialogs
import Nerova

// The client's log as cards, newest first, following new entries while it is shown: search,
// level chips, a filter sheet, copy, export and clear.
Rectangle {
    id: page

    objectName: "logPage"

    readonly property string title: "日志"
    // The window's width decides, not the page's.
    property bool wide: ShellRules.isWide(Window.width)
    property bool searchShown: false
    // Scrolled less than 80 from the top of the list.
    readonly property bool nearTop: list.offset < 80
    readonly property alias controller: logs

    function _toggleSearch() {
        searchShown = !searchShown;
    }

    function _showFilter() {
        filterSheet.open();
    }

    function _onMenu(value) {
        if (value === "copy") {
            _copyAll();
        } else if (value === "clear") {
            logs.clear();
        } else if (value === "export") {
            exportDialog.selectedFile = exportDialog.currentFolder + "/nerova-log.txt";
            exportDialog.open();
        }
    }

    function _copyAll() {
        logs.copyAll();
        Toasts.show("已复制全部");
    }

    function _export(file) {
        Toasts.show(logs.exportTo(file) === "" ? "已导出" : "导出失败");
    }

    function _toTop() {
        toTop.restart();
    }

    color: AppTheme.colors.background

    LogController {
        id: logs
    }

    // One of the level quick filters; highlighted when the levels shown are exactly its own.
    // A radio button to assistive technology, checked while highlighted.
    component Chip: T.RadioButton {
        id: chip

        property bool highlighted

        checkable: false
        autoExclusive: false
        checked: highlighted
        implicitWidth: label.implicitWidth + 28
        implicitHeight: 32
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.name: text
        Accessible.checked: highlighted
        Accessible.onPressAction: clicked()
        Accessible.onToggleAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        FocusRing {
            controlRadius: height / 2
        }

        background: Rectangle {
            radius: height / 2
            color: chip.highlighted ? AppTheme.fade(AppTheme.colors.secondary, 0.16)
                                    : AppTheme.colors.surface
            border.width: chip.visualFocus ? 2 : 1
            border.color: chip.highlighted ? AppTheme.fade(AppTheme.colors.secondary, 0.5)
                                           : AppTheme.colors.outline
        }

        contentItem: MonoText {
            id: label

            text: chip.text
            size: 12
            weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: chip.highlighted ? AppTheme.colors.secondary
                                    : AppTheme.fade(AppTheme.colors.onSurface, 0.6)
        }
    }

    // The three actions of either header.
    component Actions: Row {
        property real iconSize: 24
        property color ink: AppTheme.colors.onSurface

        IconButton {
            objectName: "searchButton"
            iconName: "search"
            iconSize: parent.iconSize
            ink: parent.ink
            tip: "搜索"
            onClicked: page._toggleSearch()
        }

        IconButton {
            objectName: "filterButton"
            iconName: "filter"
            iconSize: parent.iconSize
            ink: parent.ink
            tip: "过滤"
            onClicked: page._showFilter()
        }

        IconButton {
            id: menuButton

            objectName: "menuButton"
            iconName: "dots"
            iconSize: parent.iconSize
            ink: parent.ink
            tip: "菜单"
            onClicked: menu.popup(menuButton, 0, menuButton.height)
        }
    }

    Column {
        id: head

        width: parent.width

        TopBar {
            id: topBar

            objectName: "topBar"
            visible: page.wide
            width: parent.width
            title: page.title

            Actions {}
        }

        // The narrow layout's header row.
        Item {
            id: mobileHeader

            objectName: "mobileHeader"
            visible: !page.wide
            width: parent.width
            height: 56

            MonoText {
                id: mobileTitle

                x: 18
                anchors.verticalCenter: parent.verticalCenter
                text: page.title
                size: 20
                weight: Font.Bold
                spacing: 0.3
            }

            MonoText {
                anchors.left: mobileTitle.right
                anchors.leftMargin: 8
                anchors.baseline: mobileTitle.baseline
                text: "TAIL -F"
                size: 11
                weight: Font.Medium
                spacing: 1.5
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.45)
            }

            Actions {
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                iconSize: 20
                ink: AppTheme.fade(AppTheme.colors.onSurface, 0.7)
            }
        }

        // A fresh, empty field each time it is shown; the last query stays until it is edited.
        Loader {
            objectName: "searchLoader"
            active: page.searchShown
            visible: active
            x: 12
            width: parent.width - 24
            height: active ? 50 : 0

            sourceComponent: AppTextField {
                objectName: "searchField"
                y: 4
                height: 40
                cornerRadius: 8
                leftPadding: 36
                placeholderText: "搜索 tag 或内容"
                Accessible.name: "搜索 tag 或内容"
                Component.onCompleted: forceActiveFocus()
                onTextChanged: logs.query = text
                Keys.onEscapePressed: page.searchShown = false

                AppIcon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 18
                    color: AppTheme.fade(AppTheme.colors.onSurface, 0.5)
                }
            }
        }

        Row {
            objectName: "chips"
            x: 12
            topPadding: 6
            bottomPadding: 4
            spacing: 8

            Repeater {
                model: logs.chips

                Chip {
                    required property var modelData
                    required property int index

                    objectName: "chip:" + modelData.label
                    text: modelData.label
                    highlighted: logs.highlightedChip === index
                    onClicked: logs.levels = modelData.levels
                }
            }
        }
    }

    // After the top bar's title.
    MonoText {
        visible: page.wide
        x: topBar.titleItem.x + topBar.titleItem.width + 10
        y: topBar.titleItem.y + topBar.titleItem.baselineOffset - baselineOffset
        text: "TAIL -F"
        size: 11
        weight: Font.DemiBold
        spacing: 1.5
        color: AppTheme.fade(AppTheme.colors.onSurface, 0.4)
    }

    Item {
        id: listArea

        anchors.top: head.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        ListView {
            id: list

            // How far the list is scrolled from its top.
            readonly property real offset: contentY - originY + topMargin

            objectName: "list"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            topMargin: 12
            // Lets the last card scroll clear of the back-to-top button.
            bottomMargin: page.wide ? 80 : 24
            clip: true
            model: logs
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: LogCard {
                width: ListView.view.width
                controller: logs
            }

            // The top moves while cards above are laid out again, so each step aims at the
            // top as it is then.
            property real toTopFrom: 0
            property real toTopProgress: 0

            onToTopProgressChanged: {
                if (toTop.running)
                    contentY = toTopFrom + (originY - topMargin - toTopFrom) * toTopProgress;
            }

            NumberAnimation {
                id: toTop

                target: list
                property: "toTopProgress"
                from: 0
                to: 1
                duration: 240
                easing.type: Easing.OutCubic
                onStarted: list.toTopFrom = list.contentY
                onFinished: list.contentY = list.originY - list.topMargin
            }
        }

        AppText {
            objectName: "emptyText"
            anchors.centerIn: parent
            visible: logs.shownCount === 0
            text: logs.emptyText
            textStyle: AppTheme.text.bodySmall
        }

        // Wide: a regular floating button at the page's corner; narrow: a small one.
        RoundButton {
            objectName: "toTopButton"
            visible: logs.shownCount > 0 && !page.nearTop
            width: page.wide ? 56 : 40
            height: width
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            Material.background: AppTheme.colors.secondary
            Material.elevation: 2
            focusPolicy: Qt.StrongFocus
            Accessible.name: "回到顶部"
            Accessible.description: "回到顶部"
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: page._toTop()

            FocusRing {
                controlRadius: width / 2
            }

            contentItem: Item {
                AppIcon {
                    anchors.centerIn: parent
                    name: "arrowUp"
                    size: page.wide ? 24 : 20
                    color: AppTheme.colors.onSecondary
                }
            }
        }
    }

    Menu {
        id: menu

        objectName: "logMenu"

        MenuItem {
            objectName: "menu:copy"
            text: "复制全部"
            onTriggered: page._onMenu("copy")
        }

        MenuItem {
            objectName: "menu:clear"
            text: "清空"
            onTriggered: page._onMenu("clear")
        }

        MenuItem {
            objectName: "menu:export"
            text: "导出"
            onTriggered: page._onMenu("export")
        }
    }

    LogFilterSheet {
        id: filterSheet

        levels: logs.levels
        onChosen: chosen => logs.levels = chosen
    }

    FileDialog {
        id: exportDialog

        objectName: "exportDialog"

        title: "导出日志"
        fileMode: FileDialog.SaveFile
        defaultSuffix: "txt"
        nameFilters: ["文本文件 (*.txt)", "所有文件 (*)"]
        currentFolder: StandardPaths.writableLocation(StandardPaths.DocumentsLocation)
        onAccepted: page._export(selectedFile)
    }
}
