import QtQuick
import Nerova

// The brand on top of the status screen, above a hairline.
Rectangle {
    id: bar

    implicitHeight: 58
    color: AppTheme.colors.background

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        BrandMark {
            anchors.verticalCenter: parent.verticalCenter
            size: 34
            radius: 7
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 46
            spacing: 2

            MonoText {
                width: parent.width
                text: Hints.statusBrand
                size: 15
                weight: Font.Bold
                spacing: 0.3
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            MonoText {
                width: parent.width
                text: Hints.brandTagline
                size: 12
                weight: Font.Medium
                spacing: 1.2
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.55)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.colors.outlineVariant
    }
}
