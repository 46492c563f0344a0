import QtQuick
import Nerova

// Stands in for the configuration form until it is built: a new profile without an id, the
// profile to edit with one.
PlaceholderPage {
    property string configId

    title: configId === "" ? "新增配置" : "编辑配置"
}
