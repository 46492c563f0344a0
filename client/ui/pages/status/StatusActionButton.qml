import QtQuick
import QtQuick.Controls
import Nerova

// The status screen's action: busy while logging in or out, disconnect on the chosen node,
// connect without a tunnel, and the pulsing switch button when another node is chosen.
Item {
    id: box

    required property StatusController status
    property bool shown: true

    readonly property int kind: status.action
    readonly property bool busy: kind === StatusAction.Logging || kind === StatusAction.Stopping

    implicitHeight: 50

    FilledButton {
        id: filled

        objectName: "actionButton"
        anchors.fill: parent
        visible: box.kind !== StatusAction.SwitchNode
        enabled: !box.busy
        text: {
            switch (box.kind) {
            case StatusAction.Logging:
                return "正在登录...";
            case StatusAction.Stopping:
                return "断开中...";
            case StatusAction.Disconnect:
                return "断开连接";
            default:
                return "连接";
            }
        }
        onClicked: box.status.press()

        contentItem: Item {
            Row {
                anchors.centerIn: parent
                spacing: box.busy ? 10 : 8

                ProgressRing {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: box.busy
                    size: 18
                    stroke: 2.0
                    color: AppTheme.colors.secondary
                }

                AppIcon {
                    objectName: "actionIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !box.busy
                    name: box.kind === StatusAction.Disconnect ? "power" : "signin"
                    size: 18
                    color: AppTheme.colors.onTertiary
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: filled.text
                    font: filled.font
                    color: AppTheme.colors.onTertiary
                }
            }
        }
    }

    Loader {
        anchors.fill: parent
        // The glow's animation lives only while the button does.
        active: box.kind === StatusAction.SwitchNode

        sourceComponent: SwitchNodeButton {
            objectName: "switchButton"
            label: box.status.switchLabel
            shown: box.shown
            pressAction: box.status.press
        }
    }
}
