import QtQuick
import Nerova

// The tunnel card: whether the tunnel is up and on which adapter, the node picker, the path
// from this machine to the exit node, and the uptime.
Rectangle {
    id: card

    required property StatusController status
    property bool wide: false
    property bool shown: true

    readonly property bool running: status.running

    implicitHeight: bands.implicitHeight
    radius: 10
    color: AppTheme.colors.surfaceContainerHighest
    border.width: 1
    border.color: AppTheme.colors.outlineVariant

    Column {
        id: bands

        width: parent.width

        Item {
            width: parent.width
            height: 58

            LiveDot {
                id: dot

                x: 16
                anchors.verticalCenter: parent.verticalCenter
                running: card.running
            }

            Column {
                anchors.left: dot.right
                anchors.leftMargin: 10
                anchors.right: picker.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                MonoText {
                    objectName: "tunnelLabel"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    text: card.running ? "TUNNEL UP" : "TUNNEL DOWN"
                    size: 12
                    weight: Font.Bold
                    spacing: 1.0
                    color: card.running ? AppTheme.upGreen
                                        : AppTheme.fade(AppTheme.colors.onSurface, 0.5)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                MonoText {
                    objectName: "adapterName"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    text: card.status.adapterName
                    size: 10
                    spacing: 0.4
                    color: AppTheme.fade(AppTheme.colors.onSurface, 0.4)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            StatusNodePicker {
                id: picker

                objectName: "nodePicker"
                status: card.status
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: visible ? (card.wide ? 200 : 150) : 0
                height: 34
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.colors.outlineVariant
        }

        Item {
            width: parent.width
            height: localNode.implicitHeight + 36

            PathNode {
                id: localNode

                x: 8
                y: 18
                local: true
                label: "本机"
            }

            StatusWire {
                objectName: "wire"
                anchors.left: localNode.right
                anchors.right: exitNode.left
                y: localNode.y + 23 - height / 2
                running: card.running
                shown: card.shown
            }

            PathNode {
                id: exitNode

                objectName: "exitNode"
                anchors.right: parent.right
                anchors.rightMargin: 8
                y: 18
                local: false
                label: card.status.exitName
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.colors.outlineVariant
        }

        Column {
            width: parent.width
            topPadding: 16
            bottomPadding: 18
            spacing: 4

            MonoText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "UPTIME"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                size: 10
                weight: Font.DemiBold
                spacing: 1.8
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.45)
            }

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: uptime.implicitWidth
                // One height in every state, so the card does not jump when the tunnel comes up.
                height: 48

                MonoText {
                    id: uptime

                    objectName: "uptime"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: card.status.uptime
                    size: card.running ? 38 : 24
                    weight: Font.Bold
                    spacing: card.running ? 1.0 : 0
                    color: card.running ? AppTheme.colors.onSurface
                                        : AppTheme.fade(AppTheme.colors.onSurface, 0.55)
                }
            }
        }
    }
}
