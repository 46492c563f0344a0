import QtQuick
import Nerova

// The frame of the shell routes: a side rail on windows at least 600 wide, otherwise the
// page alone with a bottom tab bar on the navigation items' locations. `child` is the nested
// navigator's page area.
Item {
    id: shell

    property string location
    property Item child

    readonly property bool wide: ShellRules.isWide(width)

    onChildChanged: {
        if (child) {
            child.parent = content;
            child.anchors.fill = content;
        }
    }

    ShellUpdateCheck {
        objectName: "updateCheck"
        window: shell.Window.window
    }

    NavRail {
        id: rail

        objectName: "rail"
        visible: shell.wide
        width: 84
        height: parent.height
        location: shell.location
    }

    Rectangle {
        visible: shell.wide
        x: rail.width
        width: 1
        height: parent.height
        color: AppTheme.colors.outlineVariant
    }

    Item {
        id: content

        x: shell.wide ? rail.width + 1 : 0
        width: parent.width - x
        height: parent.height - (tabs.visible ? tabs.height : 0)
    }

    NavTabBar {
        id: tabs

        objectName: "tabBar"
        visible: !shell.wide && ShellRules.tabBarShown(shell.location)
        anchors.bottom: parent.bottom
        width: parent.width
        height: 62
        location: shell.location
    }
}
