import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Nerova

// A full-width filled button in the action colour.
Button {
    id: button

    implicitHeight: 50
    flat: true
    font: AppTheme.mono(14, { "weight": Font.DemiBold, "spacing": 0.6 }).font
    Material.elevation: 0
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    FocusRing {}

    contentItem: Text {
        text: button.text
        font: button.font
        color: AppTheme.colors.onTertiary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 8
        color: AppTheme.colors.tertiary
        opacity: button.enabled ? 1 : 0.5

        Ripple {
            anchors.fill: parent
            clipRadius: 8
            pressed: button.pressed
            anchor: button
            active: button.down || button.visualFocus || button.hovered
            color: AppTheme.fade(AppTheme.colors.onTertiary, 0.16)
        }
    }
}
