import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nerova

// Pick a server, type the credentials, agree to the policies and connect. The main button
// follows the tunnel, so it also shows progress and offers to disconnect.
Rectangle {
    id: page

    // Whether the password shows its characters.
    property bool passwordVisible: false

    color: AppTheme.colors.background

    LoginController {
        id: controller

        objectName: "loginController"
        window: page.Window.window
        onNavigate: route => AppRouter.go(route)
        onPasswordNotKept: Toasts.show("密码未保存，下次登录需重新输入")
    }

    component FieldLabel: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font: AppTheme.text.labelMedium.font
        color: AppTheme.fade(AppTheme.colors.onSurface, 0.55)
    }

    component FieldIcon: AppIcon {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 18
        color: AppTheme.fade(AppTheme.colors.onSurface, 0.5)
    }

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column

            width: Math.min(440, flick.width - 48)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - height) / 2)
            spacing: 8

            BrandMark {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 76
                radius: 22
            }

            Item {
                width: 1
                height: 6
            }

            MonoText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Hints.brandName
                size: 28
                weight: Font.Bold
                spacing: 3
                elide: Text.ElideRight
            }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Hints.brandTagline
                font: AppTheme.text.bodySmall.font
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.55)
                wrapMode: Text.Wrap
            }

            Item {
                width: 1
                height: 18
            }

            FieldLabel {
                text: "服务器"
            }

            Row {
                width: parent.width
                spacing: 10

                LoginServerPicker {
                    objectName: "serverPicker"
                    visible: controller.profiles.length > 0
                    width: parent.width - addServer.width - 10
                    login: controller
                }

                LoginServerBox {
                    objectName: "emptyServer"
                    visible: controller.profiles.length === 0
                    width: parent.width - addServer.width - 10
                    iconName: "server"
                    ink: AppTheme.fade(AppTheme.colors.onSurface, 0.6)
                    text: "还没有服务器 · 点右侧添加"
                    onClicked: AppRouter.go("/config")
                }

                LoginServerBox {
                    id: addServer

                    objectName: "addServer"
                    width: Math.max(112, implicitWidth)
                    iconName: "plus"
                    ink: AppTheme.colors.secondary
                    text: "添加配置"
                    onClicked: AppRouter.go("/config")
                }
            }

            Item {
                width: 1
                height: 6
            }

            FieldLabel {
                text: "用户名"
            }

            AppTextField {
                id: userField

                objectName: "userField"
                width: parent.width
                leftPadding: 40
                placeholderText: "请输入用户名"
                text: controller.user
                Accessible.name: "用户名"
                onTextEdited: controller.user = text
                onAccepted: passwordField.forceActiveFocus()

                FieldIcon {
                    name: "person"
                }
            }

            Item {
                width: 1
                height: 6
            }

            FieldLabel {
                text: "密码"
            }

            AppTextField {
                id: passwordField

                objectName: "passwordField"
                width: parent.width
                leftPadding: 40
                rightPadding: 44
                placeholderText: "请输入密码"
                text: controller.password
                echoMode: page.passwordVisible ? TextInput.Normal : TextInput.Password
                passwordCharacter: "•"
                Accessible.name: "密码"
                onTextEdited: controller.password = text
                onAccepted: controller.press()

                FieldIcon {
                    name: "lock"
                }

                AbstractButton {
                    id: eye

                    objectName: "eyeButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: page.passwordVisible ? "隐藏密码" : "显示密码"
                    Accessible.description: "切换密码是否可见"
                    onClicked: page.passwordVisible = !page.passwordVisible
                    Accessible.onPressAction: clicked()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()

                    FocusRing {
                        controlRadius: 6
                    }

                    contentItem: Item {
                        AppIcon {
                            anchors.centerIn: parent
                            name: page.passwordVisible ? "eyeOff" : "eye"
                            size: 18
                            color: AppTheme.fade(AppTheme.colors.onSurface,
                                                 eye.visualFocus ? 0.9 : 0.5)
                        }
                    }

                    background: Rectangle {
                        radius: 6
                        color: eye.visualFocus ? AppTheme.fade(AppTheme.colors.secondary, 0.15)
                                               : "transparent"
                    }
                }
            }

            Row {
                objectName: "errorRow"
                visible: controller.error !== ""
                width: parent.width
                spacing: 8
                topPadding: 4

                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "error"
                    size: 18
                    color: AppTheme.errorRed
                }

                Text {
                    objectName: "errorText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 26 - logLink.width - 8
                    text: controller.error
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font: AppTheme.text.bodySmall.font
                    color: AppTheme.errorRed
                    wrapMode: Text.Wrap
                }

                AccentTextButton {
                    id: logLink

                    objectName: "logLink"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "查看日志"
                    onClicked: AppRouter.go("/log")
                }
            }

            Row {
                id: agreement

                width: parent.width
                spacing: 2

                CheckBox {
                    id: agreeBox

                    objectName: "agreeBox"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: controller.agreed
                    Material.accent: AppTheme.colors.secondary
                    Accessible.name: "我已阅读并同意隐私政策和服务条款与条件"
                    Accessible.onPressAction: controller.agreed = !controller.agreed
                    Accessible.onToggleAction: controller.agreed = !controller.agreed
                    Keys.onReturnPressed: controller.agreed = !controller.agreed
                    Keys.onEnterPressed: controller.agreed = !controller.agreed
                    onToggled: controller.agreed = checked

                    FocusRing {
                        anchors.margins: 4
                        controlRadius: 4
                    }
                }

                LinkedText {
                    id: agreeText

                    objectName: "agreeText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - agreeBox.width - 2
                    font: AppTheme.text.bodySmall.font
                    color: AppTheme.fade(AppTheme.colors.onSurface, 0.7)
                    parts: ["我已阅读并同意",
                            { "text": "《隐私政策》", "link": "privacy" },
                            "和",
                            { "text": "《服务条款与条件》", "link": "terms" }]
                    onLinkChosen: link => controller.openLink(link === "privacy" ? PolicyLinks.privacy
                                                                                 : PolicyLinks.terms)

                    // A tap on the text outside the links toggles the box.
                    TapHandler {
                        onTapped: eventPoint => {
                            if (agreeText.linkAt(eventPoint.position.x, eventPoint.position.y) === "")
                                controller.agreed = !controller.agreed;
                        }
                    }
                }
            }

            Item {
                width: 1
                height: 6
            }

            GradientButton {
                objectName: "mainButton"
                width: parent.width
                label: controller.buttonLabel
                iconName: controller.buttonIcon
                busy: controller.buttonBusy
                pressAction: controller.buttonPress === LoginPress.None ? null : controller.press
            }

            MonoText {
                objectName: "versionLine"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 10
                text: controller.versionLine
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                size: 11
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.35)
            }
        }
    }
}
