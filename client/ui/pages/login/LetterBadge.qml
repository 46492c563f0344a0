import QtQuick
import Nerova

// A profile's letter in a rounded square, tinted with the accent while it is selected.
Rectangle {
    id: badge

    property string letter
    property bool tinted: false
    property real size: 34

    width: size
    height: size
    radius: 7
    color: tinted ? AppTheme.fade(AppTheme.colors.secondary, 0.16)
                  : AppTheme.fade(AppTheme.colors.onSurface, 0.08)

    MonoText {
        anchors.centerIn: parent
        text: badge.letter
        size: badge.size * 0.45
        weight: Font.Bold
        color: badge.tinted ? AppTheme.colors.secondary
                            : AppTheme.fade(AppTheme.colors.onSurface, 0.7)
    }
}
