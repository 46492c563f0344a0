import QtQuick
import Nerova

// Text in the monospace style. Its digits keep one width, so changing numbers do not shift
// the text around them.
Text {
    property real size: 14
    property int weight: Font.Medium
    property real spacing: 0

    font: AppTheme.mono(size, { "weight": weight, "spacing": spacing }).font
    color: AppTheme.colors.onSurface
}
