import QtQuick
import Nerova

// A top bar on the window background with a left-aligned title; it stays flat when content
// scrolls beneath it.
Rectangle {
    id: bar

    property string title
    default property alias actions: actionRow.data
    // For a label placed after the title.
    readonly property alias titleItem: titleText

    implicitHeight: 56
    color: AppTheme.colors.background

    MonoText {
        id: titleText

        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        Accessible.role: Accessible.Heading
        Accessible.name: text
        size: 18
        weight: Font.Bold
        spacing: 0.4
    }

    Row {
        id: actionRow

        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
    }
}
