import QtQuick
import Nerova

// Shown for a location that no route matches.
Rectangle {
    id: page

    property string location

    color: AppTheme.colors.background

    Column {
        anchors.centerIn: parent
        spacing: 8

        MonoText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "PAGE NOT FOUND"
            size: 18
            weight: Font.Bold
            spacing: 0.4
        }

        MonoText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.location
            size: 13
            color: AppTheme.colors.muted
        }
    }
}
