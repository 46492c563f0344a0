import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nerova

// The filter sheet: one check box per level over a working copy of the levels shown. However it
// closes (its button, a tap outside, Escape), the working set is chosen, empty or not.
Drawer {
    id: sheet

    // The levels shown when the sheet opens.
    property var levels: []
    property var working: []

    signal chosen(var levels)

    function _toggle(level) {
        working = working.indexOf(level) >= 0 ? working.filter(l => l !== level)
                                              : working.concat([level]);
    }

    edge: Qt.BottomEdge
    width: parent ? parent.width : 0
    height: content.implicitHeight + 32
    modal: true
    // Keys reach the sheet while it is open, so Escape closes it.
    focus: true
    parent: Overlay.overlay

    onAboutToShow: working = levels.slice()
    onClosed: chosen(working.slice())

    background: Rectangle {
        color: AppTheme.colors.surface
        border.width: 1
        border.color: AppTheme.colors.outlineVariant
    }

    Column {
        id: content

        x: 20
        y: 16
        width: parent.width - 40

        Text {
            text: "过滤等级"
            font: AppTheme.text.titleSmall.font
            color: AppTheme.colors.onSurface
            bottomPadding: 8
        }

        Repeater {
            model: ["debug", "info", "warn", "error"]

            CheckBox {
                required property string modelData

                objectName: "check:" + modelData
                width: parent.width
                text: modelData.toUpperCase()
                font: AppTheme.mono(13, { "weight": Font.DemiBold }).font
                Material.accent: AppTheme.signalCyan
                checked: sheet.working.indexOf(modelData) >= 0
                Accessible.name: text
                Accessible.onPressAction: toggled()
                Accessible.onToggleAction: toggled()
                Keys.onReturnPressed: toggled()
                Keys.onEnterPressed: toggled()
                onToggled: {
                    sheet._toggle(modelData);
                    checked = Qt.binding(() => sheet.working.indexOf(modelData) >= 0);
                }

                FocusRing {
                    controlRadius: 4
                }
            }
        }

        AccentTextButton {
            objectName: "filterDone"
            anchors.right: parent.right
            text: "完成"
            onClicked: sheet.close()
        }
    }
}
