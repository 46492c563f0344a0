import QtQuick
import QtQuick.Controls
import Nerova

// The configuration form on a page of its own: a new profile without an id, the profile to
// edit with one.
Rectangle {
    id: page

    property string configId

    color: AppTheme.colors.background

    Rectangle {
        id: bar

        width: parent.width
        height: 56
        color: AppTheme.colors.background

        AbstractButton {
            id: back

            objectName: "backButton"
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "返回"
            Accessible.description: "返回配置列表"
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: AppRouter.go("/config")

            FocusRing {
                controlRadius: 22
            }

            background: Rectangle {
                radius: 22
                color: back.hovered || back.visualFocus
                       ? AppTheme.fade(AppTheme.colors.onSurface, 0.08) : "transparent"
            }

            contentItem: Item {
                AppIcon {
                    anchors.centerIn: parent
                    name: "chevronLeft"
                    size: 22
                    color: AppTheme.colors.onSurface
                }
            }
        }

        MonoText {
            objectName: "pageTitle"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            anchors.left: back.right
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: page.configId === "" ? "新增配置" : "编辑配置"
            size: 18
            weight: Font.Bold
            spacing: 0.4
        }
    }

    ConfigForm {
        objectName: "configForm"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(600, parent.width)
        configId: page.configId
    }
}
