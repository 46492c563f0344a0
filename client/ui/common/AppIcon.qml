import QtQuick
import QtQuick.Shapes

// A line icon on a 24-unit grid, scaled to `size`: clock, agenda, lines, gear or check.
Item {
    id: icon

    property string name
    property real size: 22
    property color color: "white"

    readonly property var paths: ({
        "clock": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M12 7 L12 12 L15.5 14.5",
        "agenda": "M7 3.5 L17 3.5 M5 6.75 L19 6.75 M5 10 L19 10 A2 2 0 0 1 21 12 L21 19 "
                  + "A2 2 0 0 1 19 21 L5 21 A2 2 0 0 1 3 19 L3 12 A2 2 0 0 1 5 10 Z",
        "lines": "M4 6 L20 6 M4 10 L20 10 M4 14 L16 14 M4 18 L12 18",
        "gear": "M19.03 10.43 L21.52 10.76 L21.52 13.24 L19.03 13.57 L18.08 15.86 L19.61 17.85 "
                + "L17.85 19.61 L15.86 18.08 L13.57 19.03 L13.24 21.52 L10.76 21.52 L10.43 19.03 "
                + "L8.14 18.08 L6.15 19.61 L4.39 17.85 L5.92 15.86 L4.97 13.57 L2.48 13.24 "
                + "L2.48 10.76 L4.97 10.43 L5.92 8.14 L4.39 6.15 L6.15 4.39 L8.14 5.92 L10.43 4.97 "
                + "L10.76 2.48 L13.24 2.48 L13.57 4.97 L15.86 5.92 L17.85 4.39 L19.61 6.15 "
                + "L18.08 8.14 Z M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12 Z",
        "check": "M5 12.5 L10 17.5 L19 7"
    })

    implicitWidth: size
    implicitHeight: size
    // Multisampled, so the curves are smooth on every scene graph backend.
    layer.enabled: true
    layer.samples: 4

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft

        ShapePath {
            strokeColor: icon.color
            strokeWidth: 1.8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin

            PathSvg {
                path: icon.paths[icon.name] || ""
            }
        }
    }
}
