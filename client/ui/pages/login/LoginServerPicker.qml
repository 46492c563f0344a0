import QtQuick
import QtQuick.Controls
import Nerova

// The chosen server with its letter badge; pressing it lists every profile directly under
// it. Choosing one picks it and loads its stored credentials.
AbstractButton {
    id: picker

    required property LoginController login

    implicitHeight: 56
    leftPadding: 11
    rightPadding: 11
    focusPolicy: Qt.StrongFocus
    Accessible.name: "服务器：" + (login.selectedName || "选择服务器")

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

    contentItem: Item {
        LetterBadge {
            id: badge

            anchors.verticalCenter: parent.verticalCenter
            letter: picker.login.selectedLetter || "?"
            tinted: picker.login.selectedId !== ""
        }

        Text {
            objectName: "serverName"
            anchors.left: badge.right
            anchors.leftMargin: 12
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: picker.login.selectedId !== "" ? picker.login.selectedName : "选择服务器"
            font.family: AppTheme.text.bodyLarge.font.family
            font.pixelSize: 15
            font.weight: Font.Bold
            color: AppTheme.colors.onSurface
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Rectangle {
            id: chevron

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            radius: 6
            color: AppTheme.fade(AppTheme.colors.onSurface, 0.06)

            AppIcon {
                anchors.centerIn: parent
                name: "chevron"
                size: 18
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.6)
            }
        }
    }

    Popup {
        id: menu

        objectName: "serverMenu"
        y: picker.height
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
            model: picker.login.profiles
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            ScrollBar.vertical: ScrollBar {}

            delegate: ItemDelegate {
                id: item

                required property var modelData

                objectName: "server_" + modelData.id
                width: ListView.view.width
                height: 48
                leftPadding: 9
                highlighted: ListView.isCurrentItem && list.activeFocus
                text: modelData.name
                Accessible.name: modelData.name
                Accessible.selectable: true
                Accessible.selected: modelData.selected
                // Closed first: the pick rebuilds the list and with it this item.
                onClicked: {
                    menu.close();
                    picker.login.pickServer(modelData.id);
                }
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                contentItem: Row {
                    spacing: 10

                    LetterBadge {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 30
                        letter: item.modelData.letter
                        tinted: item.modelData.selected
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, item.availableWidth - 30 - 10 - 28)
                        text: item.modelData.name
                        font: AppTheme.text.bodyMedium.font
                        color: AppTheme.colors.onSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }

                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: item.modelData.selected
                        name: "check"
                        size: 18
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
