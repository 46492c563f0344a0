import QtQuick
import QtQuick.Templates as T
import Nerova

// The keyboard focus mark: an outline in the accent colour just outside its control, shown
// while the control has focus from the keyboard (not from a tap).
Rectangle {
    property T.Control control: parent
    // The control's own corner radius; the outline follows it at its distance.
    property real controlRadius: 8

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    z: 10
    visible: control.visualFocus
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: AppTheme.colors.secondary
}
