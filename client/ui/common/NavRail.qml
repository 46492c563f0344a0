import QtQuick
import QtQuick.Templates as T
import Nerova

// The wide layout's side rail: the brand, the items at the top and the last item (settings) at
// the foot. An item is active on every location that begins with its own; tapping an active item
// does nothing.
Rectangle {
    id: rail

    property string location

    implicitWidth: 84
    color: AppTheme.colors.surface

    // A page tab to assistive technology, selected while active; Tab reaches it and Enter,
    // Return or Space goes there.
    component RailItem: T.TabButton {
        id: item

        required property var entry
        readonly property bool active: ShellRules.railActive(entry.location, rail.location)
        readonly property color ink: active ? AppTheme.colors.onSurface
                                            : AppTheme.fade(AppTheme.colors.onSurface, 0.55)

        objectName: "rail:" + entry.location
        width: rail.width
        height: 64
        text: entry.label
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        checkable: false
        Accessible.name: entry.label
        Accessible.selectable: true
        Accessible.selected: active
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: if (!active) AppRouter.go(entry.location)

        FocusRing {
            anchors.margins: 2
            controlRadius: 7
        }

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        Rectangle {
            objectName: "accentBar"
            visible: item.active
            x: 0
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 26
            color: AppTheme.colors.secondary
        }

        Rectangle {
            objectName: "tile"
            visible: item.active
            anchors.centerIn: parent
            width: 64
            height: 56
            radius: 7
            color: AppTheme.colors.surfaceContainerHighest
            border.color: AppTheme.colors.outline
            border.width: 1
        }

        Column {
            anchors.centerIn: parent
            spacing: 4

            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: item.entry.icon
                size: 22
                color: item.ink
            }

            MonoText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: item.entry.label
                size: 10
                weight: Font.DemiBold
                spacing: 0.5
                color: item.ink
            }
        }
    }

    Column {
        anchors.top: parent.top
        width: parent.width

        Item { width: 1; height: 16 }

        BrandMark {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 42
            radius: 7
        }

        Item { width: 1; height: 16 }

        Repeater {
            model: ShellRules.items.slice(0, -1)

            RailItem {
                required property var modelData
                entry: modelData
            }
        }
    }

    RailItem {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        entry: ShellRules.items[ShellRules.items.length - 1]
    }
}
