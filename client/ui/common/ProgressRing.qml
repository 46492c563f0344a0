import QtQuick
import QtQuick.Shapes

// A circular progress indicator that turns while it is visible and its window is shown.
Item {
    id: ring

    property real size: 20
    property real stroke: 2.2
    property color color: "white"

    implicitWidth: size
    implicitHeight: size
    layer.enabled: true
    layer.samples: 4

    Shape {
        id: arc

        anchors.fill: parent

        ShapePath {
            strokeColor: ring.color
            strokeWidth: ring.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: ring.size / 2
                centerY: ring.size / 2
                radiusX: (ring.size - ring.stroke) / 2
                radiusY: radiusX
                startAngle: 0
                sweepAngle: 270
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: ring.visible && ring.Window.visibility !== Window.Hidden
                     && ring.Window.visibility !== Window.Minimized
        }
    }
}
