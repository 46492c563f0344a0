import QtQuick
import Nerova

// The first screen: the brand on a fixed dark field while the next screen is decided.
Rectangle {
    id: page

    // Minimum display time and fallback delay, in milliseconds.
    property alias minMs: controller.minMs
    property alias fallbackMs: controller.fallbackMs

    color: "#06101E"

    SplashController {
        id: controller

        window: page.Window.window
        onNavigate: route => AppRouter.go(route)
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        BrandMark {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 92
            radius: 22
        }

        MonoText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Hints.brandName
            size: 32
            weight: Font.Bold
            spacing: 4
            color: "white"
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Hints.brandTagline
            font: AppTheme.text.bodyMedium.font
            color: Qt.rgba(1, 1, 1, 0.5)
        }

        Item {
            width: 1
            height: 8
        }

        ProgressRing {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 22
            stroke: 2.2
            color: AppTheme.signalCyan
        }
    }
}
