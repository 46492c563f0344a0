import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Templates as T
import Nerova

// A dense, filled text field with a rounded outline that turns to the accent colour while
// the field has focus.
T.TextField {
    id: field

    property real cornerRadius: 7

    implicitWidth: 240
    implicitHeight: 44
    leftPadding: 12
    rightPadding: 12
    verticalAlignment: TextInput.AlignVCenter
    font: AppTheme.text.bodyMedium.font
    color: AppTheme.colors.onSurface
    selectionColor: AppTheme.fade(AppTheme.colors.secondary, 0.4)
    selectedTextColor: AppTheme.colors.onSurface
    placeholderTextColor: AppTheme.fade(AppTheme.colors.onSurface, 0.4)

    // In password mode the toolkit sets this mark, and a marked field reports an empty name,
    // so a screen reader heard "password text" without its label. The role still says
    // password (it follows echoMode) and the name is a fixed label, never the typed text:
    // take the mark back whenever the toolkit sets it (on echoMode changes and when
    // accessibility starts).
    Accessible.onPasswordEditChanged: {
        if (field.Accessible.passwordEdit)
            field.Accessible.passwordEdit = false
    }

    PlaceholderText {
        x: field.leftPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height
        verticalAlignment: field.verticalAlignment
        text: field.placeholderText
        font.pixelSize: 13
        color: field.placeholderTextColor
        elide: Text.ElideRight
        visible: !field.length && !field.preeditText
    }

    background: Rectangle {
        radius: field.cornerRadius
        color: AppTheme.colors.surfaceContainerHighest
        border.width: field.activeFocus ? 1.6 : 1
        border.color: field.activeFocus ? AppTheme.colors.secondary : AppTheme.colors.outline
    }
}
