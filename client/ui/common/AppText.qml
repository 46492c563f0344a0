import QtQuick
import Nerova

// Text in one of the theme's text styles, for example AppTheme.text.bodySmall.
Text {
    property var textStyle: AppTheme.text.bodyMedium

    font: textStyle.font
    color: textStyle.color
}
