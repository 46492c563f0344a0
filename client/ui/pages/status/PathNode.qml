import QtQuick
import Nerova

// One end of the tunnel's path: a tile with the node's glyph above its label.
Column {
    id: node

    property bool local: true
    property string label
    property color color: AppTheme.colors.secondary

    width: 132
    spacing: 8

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 46
        height: 46
        radius: 7
        color: AppTheme.colors.surface
        border.width: 1
        border.color: AppTheme.colors.outline

        NodeGlyph {
            anchors.centerIn: parent
            width: 24
            height: 24
            local: node.local
            color: node.color
        }
    }

    MonoText {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: node.label
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        size: 11
        weight: Font.DemiBold
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
