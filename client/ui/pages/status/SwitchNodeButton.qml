import QtQuick
import QtQuick.Controls
import Nerova

// A switch-blue button inside a glow that swells and fades every 1.4 s while the screen is
// shown: the tunnel runs through another node than the chosen one.
AbstractButton {
    id: button

    property string label
    property var pressAction: null
    property bool shown: true
    // The glow's eased phase, 0 to 1 and back.
    property real t: 0

    implicitHeight: 50
    focusPolicy: Qt.StrongFocus
    text: label
    Accessible.name: label

    onClicked: if (pressAction) pressAction()
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    FocusRing {
        controlRadius: 8
    }

    SequentialAnimation on t {
        loops: Animation.Infinite
        running: true
        paused: !button.shown

        NumberAnimation {
            from: 0
            to: 1
            duration: 1400
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }

        NumberAnimation {
            from: 1
            to: 0
            duration: 1400
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }

    // The glow at both ends of its swing, cross-faded, so no frame repaints it: opacity
    // 0.15 + 0.5·t, blur 6 + 16·t, spread 1 + 2·t.
    SoftGlow {
        anchors.fill: parent
        anchors.margins: -reach
        z: -2
        color: AppTheme.switchBlue
        blur: 6
        spread: 1
        radius: 8
        opacity: 0.15 * (1 - button.t)
    }

    SoftGlow {
        objectName: "glow"
        anchors.fill: parent
        anchors.margins: -reach
        z: -2
        color: AppTheme.switchBlue
        blur: 22
        spread: 3
        radius: 8
        opacity: 0.65 * button.t
    }

    background: Rectangle {
        radius: 8
        color: AppTheme.switchBlue
        border.width: button.visualFocus ? 2 : 0
        border.color: "white"
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 24)
            spacing: 8

            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "swap"
                size: 18
                color: "white"
            }

            MonoText {
                objectName: "switchLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.parent.width - 24 - 26)
                text: button.label
                size: 14
                weight: Font.DemiBold
                spacing: 0.6
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
