import QtQuick
import Nerova

// A screen that is not built yet: its title on the window background.
Rectangle {
    id: page

    property string title

    color: AppTheme.colors.background

    MonoText {
        objectName: "placeholderTitle"
        anchors.centerIn: parent
        text: page.title
        size: 20
        weight: Font.Bold
        spacing: 0.3
    }
}
