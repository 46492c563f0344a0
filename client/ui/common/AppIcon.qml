import QtQuick
import QtQuick.Shapes

// A line icon on a 24-unit grid, scaled to `size`, named in `paths`.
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
        "check": "M5 12.5 L10 17.5 L19 7",
        "power": "M12 3 L12 12 M7.05 8.05 A7 7 0 1 0 16.95 8.05",
        "forward": "M4 12 L20 12 M14 6 L20 12 L14 18",
        "signin": "M10 17 L15 12 L10 7 M15 12 L3 12 M14 4 L19 4 A1 1 0 0 1 20 5 L20 19 "
                  + "A1 1 0 0 1 19 20 L14 20",
        "swap": "M7 4 L4 7 L7 10 M4 7 L20 7 M17 14 L20 17 L17 20 M20 17 L4 17",
        "chevron": "M6 9 L12 15 L18 9",
        "error": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M12 7.5 L12 13 M12 16.5 L12 16.6",
        "person": "M16 8 A4 4 0 1 1 8 8 A4 4 0 1 1 16 8 Z M4.5 20 A7.5 6 0 0 1 19.5 20",
        "lock": "M6 11 L18 11 L18 20 L6 20 Z M8.5 11 L8.5 7.5 A3.5 3.5 0 0 1 15.5 7.5 L15.5 11",
        "eye": "M2 12 Q12 3 22 12 Q12 21 2 12 Z M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12 Z",
        "eyeOff": "M2 12 Q12 3 22 12 Q12 21 2 12 Z M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12 Z "
                  + "M4 4 L20 20",
        "server": "M4 4 L20 4 L20 10 L4 10 Z M4 14 L20 14 L20 20 L4 20 Z M8 7 L8.1 7 M8 17 L8.1 17",
        "plus": "M12 5 L12 19 M5 12 L19 12",
        "search": "M16.5 10.5 A6 6 0 1 1 4.5 10.5 A6 6 0 1 1 16.5 10.5 Z M15 15 L20 20",
        "filter": "M4 5 L20 5 L14 12.5 L14 19 L10 17 L10 12.5 Z",
        "dots": "M13 5 A1 1 0 1 1 11 5 A1 1 0 1 1 13 5 Z M13 12 A1 1 0 1 1 11 12 A1 1 0 1 1 13 12 Z "
                + "M13 19 A1 1 0 1 1 11 19 A1 1 0 1 1 13 19 Z",
        "copy": "M10 9 L19 9 A1 1 0 0 1 20 10 L20 19 A1 1 0 0 1 19 20 L10 20 A1 1 0 0 1 9 19 "
                + "L9 10 A1 1 0 0 1 10 9 Z M6 15 L5 15 A1 1 0 0 1 4 14 L4 5 A1 1 0 0 1 5 4 L14 4 "
                + "A1 1 0 0 1 15 5 L15 6",
        "arrowUp": "M12 19 L12 5 M6 11 L12 5 L18 11",
        "infoCircle": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M12 11 L12 16.5 M12 7.6 L12 7.7",
        "warning": "M12 3.5 L21.5 20 L2.5 20 Z M12 9.5 L12 14 M12 16.9 L12 17",
        "openInNew": "M14 4 L20 4 L20 10 M20 4 L11 13 M18 14 L18 19 A1 1 0 0 1 17 20 L5 20 "
                     + "A1 1 0 0 1 4 19 L4 7 A1 1 0 0 1 5 6 L10 6",
        "bin": "M4 7 L20 7 M9 7 L9 4.5 L15 4.5 L15 7 M6.5 7 L7.5 20 L16.5 20 L17.5 7 "
               + "M10 11 L10 16.5 M14 11 L14 16.5",
        "chevronLeft": "M15 5 L8 12 L15 19",
        "chevronRight": "M9 5 L16 12 L9 19",
        "globe": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M3 12 L21 12 "
                 + "M12 3 C8.5 6.5 8.5 17.5 12 21 M12 3 C15.5 6.5 15.5 17.5 12 21",
        "badge": "M4 6 L20 6 A1.5 1.5 0 0 1 21.5 7.5 L21.5 18.5 A1.5 1.5 0 0 1 20 20 L4 20 "
                 + "A1.5 1.5 0 0 1 2.5 18.5 L2.5 7.5 A1.5 1.5 0 0 1 4 6 Z "
                 + "M10 11 A2 2 0 1 1 6 11 A2 2 0 1 1 10 11 Z M4.8 16.5 C5.5 14.5 10.5 14.5 11.2 16.5 "
                 + "M14 11 L19 11 M14 14.5 L18 14.5"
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
