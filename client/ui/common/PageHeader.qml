import QtQuick
import Nerova

// A page's name with a short upper-case caption after it.
Item {
    id: header

    property string title
    property string caption

    implicitWidth: 18 + titleText.implicitWidth + 8 + captionText.implicitWidth + 8
    implicitHeight: 16 + titleText.implicitHeight + 12

    MonoText {
        id: titleText

        x: 18
        y: 16
        text: header.title
        Accessible.role: Accessible.Heading
        Accessible.name: text
        size: 20
        weight: Font.Bold
        spacing: 0.3
    }

    MonoText {
        id: captionText

        anchors.left: titleText.right
        anchors.leftMargin: 8
        anchors.baseline: titleText.baseline
        text: header.caption
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        size: 11
        weight: Font.Medium
        spacing: 1.0
        color: AppTheme.fade(AppTheme.colors.onSurface, 0.45)
    }
}
