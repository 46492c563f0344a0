import QtQuick
import Nerova

// One figure of the metrics grid: label, value and, for speeds, an arrow and the bars of
// the recent history, coloured while live and grey otherwise.
Rectangle {
    id: cell

    property string label
    property string value
    // Both unset for the byte counters.
    property color ink: "transparent"
    property var down: undefined
    property var history: undefined
    property bool live: false

    readonly property bool hasInk: ink.a > 0

    implicitHeight: content.implicitHeight + 24
    radius: 10
    color: AppTheme.colors.surfaceContainerHighest
    border.width: 1
    border.color: AppTheme.colors.outlineVariant

    Column {
        id: content

        x: 12
        y: 12
        width: parent.width - 24

        Row {
            width: parent.width
            spacing: 6

            ArrowGlyph {
                anchors.verticalCenter: parent.verticalCenter
                visible: cell.hasInk && cell.down !== undefined
                width: 12
                height: 12
                down: cell.down === true
                color: cell.ink
            }

            MonoText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (cell.hasInk && cell.down !== undefined ? 18 : 0)
                text: cell.label
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                size: 10
                weight: Font.DemiBold
                spacing: 0.5
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.45)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Item {
            width: 1
            height: 7
        }

        MonoText {
            objectName: "value"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            text: cell.value
            size: 16
            weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Item {
            visible: bars.visible
            width: 1
            height: 9
        }

        SpeedBars {
            id: bars

            objectName: "bars"
            visible: cell.hasInk && cell.history !== undefined
            width: parent.width
            height: 26
            history: cell.history || []
            color: cell.live ? AppTheme.fade(cell.ink, 0.85)
                             : AppTheme.fade(AppTheme.colors.onSurface, 0.12)
        }
    }
}
