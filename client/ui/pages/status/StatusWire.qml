import QtQuick
import Nerova

// The link between the two nodes: a dashed line with two glowing packets travelling towards
// the exit node half a cycle apart. They move only while the tunnel runs and the screen is
// shown; otherwise they stand still and dimmed.
Item {
    id: wire

    property bool running: false
    // False while the window is hidden or minimised: the packets pause.
    property bool shown: true
    property color lineColor: AppTheme.colors.outline
    // The cycle's position, 0 to 1.
    property real phase: 0.25

    implicitHeight: 30

    onRunningChanged: if (!running) phase = 0.25

    NumberAnimation on phase {
        id: cycle

        from: 0
        to: 1
        duration: 2200
        loops: Animation.Infinite
        running: wire.running
        paused: running && !wire.shown
    }

    DashLine {
        x: 10
        width: parent.width - 20
        height: parent.height
        color: wire.lineColor
    }

    Item {
        id: packets

        objectName: "packets"
        x: 10
        width: parent.width - 20
        height: parent.height
        opacity: wire.running ? 1 : 0.5

        Repeater {
            model: [{ "offset": 0, "color": AppTheme.colors.secondary },
                    { "offset": 0.5, "color": AppTheme.transmitOrange }]

            Item {
                required property var modelData
                readonly property real q: (wire.phase + modelData.offset) % 1
                // Alignment -1..1 across the wire, as 1.88·q − 0.96.
                readonly property real align: 1.88 * q - 0.96

                width: 7
                height: 7
                x: (align + 1) / 2 * (packets.width - width)
                y: (packets.height - height) / 2

                SoftGlow {
                    anchors.fill: parent
                    anchors.margins: -reach
                    color: AppTheme.fade(parent.modelData.color, 0.75)
                    blur: 7
                    radius: 3.5
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 3.5
                    color: parent.modelData.color
                }
            }
        }
    }
}
