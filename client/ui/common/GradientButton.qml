import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Nerova

// The main action button. It is enabled when it has an action and is not busy; otherwise it
// is half transparent and ignores taps. While busy a progress ring replaces its content.
AbstractButton {
    id: button

    property string label
    // What a tap runs; none leaves the button disabled.
    property var pressAction: null
    property bool busy: false
    // An AppIcon name shown before the label; empty for none.
    property string iconName

    readonly property color ink: AppTheme.colors.onTertiary

    enabled: typeof pressAction === "function" && !busy
    opacity: enabled ? 1 : 0.5
    implicitHeight: 50
    implicitWidth: 200
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    text: label
    Accessible.name: label
    Accessible.onPressAction: if (enabled) pressAction()

    onClicked: pressAction()
    Keys.onReturnPressed: if (enabled) pressAction()
    Keys.onEnterPressed: if (enabled) pressAction()

    FocusRing {}

    background: Rectangle {
        radius: 8
        color: AppTheme.colors.tertiary

        Ripple {
            anchors.fill: parent
            clipRadius: 8
            pressed: button.pressed
            anchor: button
            active: button.down || button.visualFocus || button.hovered
            color: AppTheme.fade(button.ink, 0.16)
        }
    }

    contentItem: Item {
        ProgressRing {
            objectName: "busyRing"
            anchors.centerIn: parent
            visible: button.busy
            size: 20
            stroke: 2.2
            color: button.ink
        }

        Row {
            anchors.centerIn: parent
            spacing: 8
            visible: !button.busy

            AppIcon {
                objectName: "buttonIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconName !== ""
                name: button.iconName
                size: 18
                color: button.ink
            }

            MonoText {
                objectName: "buttonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                size: 14
                weight: Font.DemiBold
                spacing: 0.6
                color: button.ink
            }
        }
    }
}
