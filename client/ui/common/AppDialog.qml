import QtQuick
import QtQuick.Controls
import Nerova

// A modal dialog in the theme's colours, centred in the window.
Dialog {
    anchors.centerIn: Overlay.overlay
    modal: true
    // Keys reach the dialog while it is open, so Escape closes it.
    focus: true

    background: Rectangle {
        radius: 12
        color: AppTheme.colors.surface
        border.width: 1
        border.color: AppTheme.colors.outlineVariant
    }
}
