import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Nerova

// A round button that shows one icon; its tooltip is also its accessible name. Space, Return
// and Enter press it when it has the keyboard focus.
AbstractButton {
    id: button

    property string iconName
    property real iconSize: 24
    property color ink: AppTheme.colors.onSurface
    property string tip

    implicitWidth: Math.max(30, iconSize + 16)
    implicitHeight: implicitWidth
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.description: tip
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    FocusRing {
        controlRadius: width / 2
    }

    ToolTip.visible: tip !== "" && (hovered || visualFocus)
    ToolTip.delay: 500
    ToolTip.text: tip

    background: Rectangle {
        radius: width / 2
        color: button.visualFocus ? AppTheme.fade(AppTheme.colors.onSurface, 0.12) : "transparent"

        Ripple {
            anchors.fill: parent
            clipRadius: width / 2
            pressed: button.pressed
            anchor: button
            active: button.down || button.hovered
            color: AppTheme.fade(AppTheme.colors.onSurface, 0.1)
        }
    }

    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            name: button.iconName
            size: button.iconSize
            color: button.ink
        }
    }
}
