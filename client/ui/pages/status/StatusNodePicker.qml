import QtQuick
import QtQuick.Controls
import Nerova

// The node picker of the tunnel card: the shown node with a dot, green when the tunnel runs
// through it, and a list of all nodes below it. Choosing a node only records the choice.
// Without nodes it takes no space.
AbstractButton {
    id: picker

    required property StatusController status

    visible: status.nodes.length > 0
    implicitHeight: 34
    leftPadding: 12
    rightPadding: 8
    focusPolicy: Qt.StrongFocus
    Accessible.name: "节点：" + status.shownName

    onClicked: menu.open()
    Accessible.onPressAction: menu.open()
    Keys.onReturnPressed: menu.open()
    Keys.onEnterPressed: menu.open()

    FocusRing {
        controlRadius: 7
    }

    background: Rectangle {
        radius: 7
        color: AppTheme.colors.surfaceContainerHighest
        border.width: picker.visualFocus ? 1.6 : 1
        border.color: picker.visualFocus ? AppTheme.colors.secondary : AppTheme.colors.outline
    }

    contentItem: Row {
        spacing: 11

        Rectangle {
            objectName: "shownDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: picker.status.shownActive ? AppTheme.upGreen
                                             : AppTheme.fade(AppTheme.colors.onSurface, 0.3)
        }

        MonoText {
            objectName: "shownName"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 8 - 11 - 20 - 11
            text: picker.status.shownName
            size: 14
            weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron"
            size: 20
            color: AppTheme.fade(AppTheme.colors.onSurface, 0.6)
        }
    }

    Popup {
        id: menu

        objectName: "nodeMenu"
        y: picker.height + 6
        width: picker.width
        height: Math.min(300, list.contentHeight + topPadding + bottomPadding)
        padding: 4
        focus: true

        background: Rectangle {
            radius: 7
            color: AppTheme.colors.surfaceContainerHighest
            border.width: 1
            border.color: AppTheme.colors.outline
        }

        contentItem: ListView {
            id: list

            clip: true
            model: picker.status.nodes
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            currentIndex: 0
            ScrollBar.vertical: ScrollBar {}

            delegate: ItemDelegate {
                id: item

                required property var modelData
                required property int index

                objectName: "node_" + modelData.id
                width: ListView.view.width
                height: 48
                leftPadding: 12
                highlighted: ListView.isCurrentItem && list.activeFocus
                text: modelData.name
                Accessible.name: modelData.name
                Accessible.selectable: true
                Accessible.selected: modelData.id === picker.status.shownId
                // Closed first: the choice may rebuild the list and with it this item.
                onClicked: {
                    menu.close();
                    picker.status.choose(modelData.id);
                }
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                contentItem: Row {
                    spacing: 10

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: item.modelData.active ? AppTheme.upGreen
                                                     : AppTheme.fade(AppTheme.colors.onSurface, 0.25)
                    }

                    MonoText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, item.availableWidth - 7 - 10 - 22)
                        text: item.modelData.name
                        size: 13
                        weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }

                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: item.modelData.id === picker.status.shownId
                        name: "check"
                        size: 16
                        color: AppTheme.colors.secondary
                    }
                }
            }
        }

        onOpened: list.forceActiveFocus()
        // Back to the picker, so the keyboard goes on from where it was.
        onClosed: picker.forceActiveFocus()
    }
}
