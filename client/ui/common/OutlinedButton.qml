import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Nerova

// A full-width button with an outline and no fill.
Button {
    id: button

    implicitHeight: 50
    flat: true
    Material.elevation: 0
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    FocusRing {}

    contentItem: Text {
        text: button.text
        font: button.font
        color: AppTheme.colors.onSurface
        opacity: button.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: AppTheme.colors.outline

        Ripple {
            anchors.fill: parent
            clipRadius: 8
            pressed: button.pressed
            anchor: button
            active: button.down || button.visualFocus || button.hovered
            color: AppTheme.fade(AppTheme.colors.onSurface, 0.12)
        }
    }
}
