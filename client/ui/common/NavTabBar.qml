import QtQuick
import QtQuick.Templates as T
import Nerova

// The narrow layout's bottom bar with every navigation item. An item is selected on its own
// location only; tapping the selected item does nothing.
Rectangle {
    id: bar

    property string location

    implicitHeight: 62
    color: AppTheme.colors.surface

    Rectangle {
        width: parent.width
        height: 1
        color: AppTheme.colors.outline
    }

    Row {
        anchors.fill: parent
        anchors.topMargin: 1

        Repeater {
            model: ShellRules.items

            // A page tab to assistive technology, selected on its own location.
            T.TabButton {
                id: tab

                required property var modelData
                readonly property bool selected: ShellRules.tabSelected(modelData.location,
                                                                        bar.location)
                readonly property color ink: selected
                                             ? AppTheme.colors.secondary
                                             : AppTheme.fade(AppTheme.colors.onSurface, 0.5)

                objectName: "tab:" + modelData.location
                width: bar.width / ShellRules.items.length
                height: parent.height
                text: modelData.label
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                checkable: false
                Accessible.name: modelData.label
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: if (!selected) AppRouter.go(modelData.location)

                FocusRing {
                    anchors.margins: 3
                    controlRadius: 7
                }

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                Column {
                    anchors.centerIn: parent
                    spacing: 4

                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: tab.modelData.icon
                        size: 21
                        color: tab.ink
                    }

                    MonoText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.modelData.label
                        size: 10
                        weight: Font.DemiBold
                        spacing: 0.5
                        color: tab.ink
                    }
                }
            }
        }
    }
}
