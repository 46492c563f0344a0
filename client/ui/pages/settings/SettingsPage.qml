import QtQuick
import Nerova

// Stands in for the screen until it is built.
PlaceholderPage {
    title: "设置"
}
