import QtQuick
import Nerova

// The transient message at the bottom of the window (see Toasts).
Rectangle {
    id: toast

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(message.implicitWidth + 32, parent.width - 32)
    height: message.implicitHeight + 24
    radius: 7
    color: AppTheme.colors.surfaceContainerHighest
    border.width: 1
    border.color: AppTheme.colors.outline
    opacity: Toasts.showing ? 1 : 0
    visible: opacity > 0

    Behavior on opacity {
        NumberAnimation {
            duration: 150
        }
    }

    Text {
        id: message

        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Toasts.text
        font: AppTheme.text.bodyMedium.font
        color: AppTheme.colors.onSurface
    }
}
