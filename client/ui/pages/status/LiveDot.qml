import QtQuick
import Nerova

// The tunnel's live dot: up green with a soft glow while running, grey otherwise.
Item {
    id: dot

    property bool running: false

    implicitWidth: 8
    implicitHeight: 8

    SoftGlow {
        id: glow

        anchors.fill: parent
        anchors.margins: -reach
        visible: dot.running
        color: AppTheme.fade(AppTheme.upGreen, 0.7)
        blur: 8
        radius: 4
    }

    Rectangle {
        objectName: "liveDot"
        anchors.fill: parent
        radius: 4
        color: dot.running ? AppTheme.upGreen : AppTheme.fade(AppTheme.colors.onSurface, 0.4)
    }
}
