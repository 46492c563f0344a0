import QtQuick
import QtQuick.Controls
import Nerova

// The home of a connected user: the tunnel card, the speeds and counters, the error banner
// and the action button. A narrow window keeps the action at the bottom while the rest
// scrolls; a wide one scrolls one centred column of at most 640.
Rectangle {
    id: page

    readonly property bool wide: ShellRules.isWide(Window.window ? Window.width : width)
    // Animations pause while the window is hidden or minimised.
    readonly property bool shown: visible && Window.visibility !== Window.Hidden
                                  && Window.visibility !== Window.Minimized

    color: AppTheme.colors.background

    StatusController {
        id: controller

        objectName: "statusController"
        shown: page.shown
        onNavigate: route => AppRouter.go(route)
    }

    StatusBrandBar {
        id: brandBar

        anchors.left: parent.left
        anchors.right: parent.right
    }

    Flickable {
        id: scroller

        anchors.top: brandBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: page.wide ? parent.bottom : footerSlot.top
        contentWidth: width
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column

            width: page.wide ? Math.min(640, scroller.width - 32) : scroller.width - 32
            x: (scroller.width - width) / 2
            y: 16
            spacing: 16

            StatusTunnelCard {
                objectName: "tunnelCard"
                width: parent.width
                status: controller
                wide: page.wide
                shown: page.shown
            }

            StatusMetrics {
                width: parent.width
                status: controller
            }

            Item {
                id: wideSlot

                width: parent.width
                height: page.wide ? footer.height : 0
            }
        }
    }

    Item {
        id: footerSlot

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: page.wide ? 0 : footer.height
    }

    // One footer for both layouts: at the bottom of a narrow window, inside the column of a
    // wide one.
    Column {
        id: footer

        parent: page.wide ? wideSlot : footerSlot
        width: parent.width
        spacing: 16

        Rectangle {
            objectName: "errorBanner"
            width: parent.width
            visible: controller.lastError !== ""
            height: bannerText.implicitHeight + 20
            radius: 7
            color: AppTheme.fade(AppTheme.errorRed, 0.1)
            border.width: 1
            border.color: AppTheme.fade(AppTheme.errorRed, 0.4)

            AppIcon {
                id: bannerIcon

                x: 12
                y: 10
                name: "error"
                size: 18
                color: AppTheme.errorRed
            }

            MonoText {
                id: bannerText

                anchors.left: bannerIcon.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 10
                text: controller.lastError
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                size: 12
                color: AppTheme.errorRed
                wrapMode: Text.Wrap
                lineHeight: 1.2
            }
        }

        StatusActionButton {
            width: parent.width
            status: controller
            shown: page.shown
        }
    }
}
