import QtQuick
import QtQuick.Controls
import Nerova

// A 56-high box with an icon and a text: the empty server box and the add-server button.
AbstractButton {
    id: box

    property string iconName
    property color ink: AppTheme.colors.onSurface

    implicitHeight: 56
    leftPadding: 14
    rightPadding: 14
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    FocusRing {
        controlRadius: 7
    }

    background: Rectangle {
        radius: 7
        color: AppTheme.colors.surfaceContainerHighest
        border.width: box.visualFocus ? 1.6 : 1
        border.color: box.visualFocus ? AppTheme.colors.secondary : AppTheme.colors.outline
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 8

            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: box.iconName
                size: 18
                color: box.ink
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, box.availableWidth - 26)
                text: box.text
                font: AppTheme.text.bodyMedium.font
                color: box.ink
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
