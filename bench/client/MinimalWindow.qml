import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// A settings-like screen: a tool bar, four groups of controls and a list of 50 rows. Nothing
// in it moves by itself, so at rest it should cost nothing.
ApplicationWindow {
    width: 1200
    height: 800
    x: 10
    y: 10
    visible: true
    title: "Minimal window"
    Material.theme: Material.Dark

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton { text: "≡" }
            Label { text: "Minimal window"; Layout.fillWidth: true; elide: Label.ElideRight }
            ToolButton { text: "Search" }
            ToolButton { text: "More" }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 24

        ColumnLayout {
            Layout.preferredWidth: 420
            Layout.fillHeight: true
            spacing: 6

            TextField { placeholderText: "Name"; Layout.fillWidth: true }
            TextField { placeholderText: "Server address"; Layout.fillWidth: true }
            TextField { placeholderText: "User"; Layout.fillWidth: true }
            TextField { placeholderText: "Password"; echoMode: TextInput.Password; Layout.fillWidth: true }
            RowLayout {
                CheckBox { text: "Remember"; checked: true }
                CheckBox { text: "Encrypted" }
                CheckBox { text: "Keep alive" }
            }
            RowLayout {
                Switch { text: "Auto connect" }
                Switch { text: "Start minimised"; checked: true }
            }
            RowLayout {
                RadioButton { text: "Light" }
                RadioButton { text: "Dark"; checked: true }
                RadioButton { text: "System" }
            }
            ComboBox { model: ["Tokyo 01", "Osaka 02", "Seoul 03"]; Layout.fillWidth: true }
            ComboBox { model: ["English", "中文"]; Layout.fillWidth: true }
            Slider { value: 0.4; Layout.fillWidth: true }
            RowLayout {
                SpinBox { value: 1400; to: 9000 }
                ProgressBar { value: 0.6; Layout.fillWidth: true }
            }
            RowLayout {
                Button { text: "Connect"; highlighted: true }
                Button { text: "Save" }
                Button { text: "Cancel"; flat: true }
            }
            RowLayout {
                RoundButton { text: "+" }
                DelayButton { text: "Hold" }
                Button { text: "Delete"; flat: true }
            }
            Item { Layout.fillHeight: true }
        }

        Frame {
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 0

            ListView {
                anchors.fill: parent
                clip: true
                model: 50
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    required property int index
                    width: ListView.view.width
                    text: "Entry " + (index + 1) + " · 10.8.0." + (index + 1)
                }
            }
        }
    }
}
