import QtQuick
import Nerova

// A card: surface fill, a thin outline, no shadow.
Rectangle {
    radius: 10
    color: AppTheme.colors.surface
    border.width: 1
    border.color: AppTheme.colors.outlineVariant
}
