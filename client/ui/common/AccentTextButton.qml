import QtQuick
import QtQuick.Controls
import Nerova

// A text button; its text is in the accent colour unless `ink` says otherwise.
Button {
    id: button

    property color ink: AppTheme.colors.secondary

    flat: true
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    FocusRing {
        controlRadius: 4
    }

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
