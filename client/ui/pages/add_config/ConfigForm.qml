import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Nerova

// Creates or edits a server configuration: on its own page, or embedded in the detail area
// of the configuration list.
Item {
    id: form

    // The profile to edit; empty for a new one. Read when the form is made.
    property string configId
    property bool embedded: false
    // Runs after a plain save instead of returning to the list.
    property var afterSave: null

    property alias controller: ctl

    function _saved() {
        Toasts.show("已保存");
        if (typeof afterSave === "function")
            afterSave();
        else
            AppRouter.go("/config");
    }

    ConfigFormController {
        id: ctl

        configId: form.configId
        onSaved: form._saved()
        onNavigate: route => AppRouter.go(route)
    }

    ProgressRing {
        objectName: "formLoading"
        anchors.centerIn: parent
        visible: !ctl.loaded
        size: 28
        color: AppTheme.colors.secondary
    }

    Flickable {
        id: flick

        anchors.fill: parent
        visible: ctl.loaded
        contentWidth: width
        contentHeight: column.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column

            width: Math.min(560, flick.width - 48)
            x: form.embedded ? 24 : (flick.width - width) / 2
            y: 24
            spacing: 8

            MonoText {
                objectName: "formHeading"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                visible: form.embedded
                bottomPadding: 8
                text: ctl.isEdit ? "编辑配置" : "新增配置"
                size: 18
                weight: Font.Bold
                spacing: 0.4
            }

            FieldLabel {
                text: "服务名"
            }

            IconField {
                id: nameField

                objectName: "nameField"
                width: parent.width
                iconName: "badge"
                text: ctl.name
                placeholderText: Hints.namePlaceholder
                Accessible.name: "服务名"
                onTextEdited: ctl.name = text
                onAccepted: ctl.save(false)
            }

            Flow {
                width: parent.width
                spacing: 6
                bottomPadding: 6

                Repeater {
                    model: Hints.namePresets

                    delegate: Chip {
                        required property string modelData

                        objectName: "preset_" + modelData
                        text: modelData
                        onClicked: {
                            ctl.name = modelData;
                            nameField.cursorPosition = nameField.length;
                            nameField.forceActiveFocus();
                        }
                    }
                }
            }

            Row {
                width: parent.width
                spacing: 12

                Column {
                    width: parent.width - portColumn.width - parent.spacing
                    spacing: 8

                    FieldLabel {
                        text: "服务地址"
                    }

                    IconField {
                        objectName: "hostField"
                        width: parent.width
                        iconName: "globe"
                        text: ctl.host
                        placeholderText: Hints.hostPlaceholder
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        Accessible.name: "服务地址"
                        onTextEdited: ctl.host = text
                        onAccepted: ctl.save(false)
                    }
                }

                Column {
                    id: portColumn

                    width: 120
                    spacing: 8

                    FieldLabel {
                        text: "端口"
                    }

                    NumberField {
                        objectName: "portField"
                        width: parent.width
                        text: ctl.port
                        placeholderText: Hints.portPlaceholder
                        Accessible.name: "端口"
                        onTextEdited: ctl.port = text
                        onAccepted: ctl.save(false)
                    }
                }
            }

            AbstractButton {
                id: advHeader

                objectName: "advancedHeader"
                width: parent.width
                height: 40
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: "高级"
                Accessible.description: ctl.advancedOpen ? "收起" : "展开"
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: ctl.advancedOpen = !ctl.advancedOpen

                FocusRing {
                    controlRadius: 4
                }

                contentItem: Row {
                    spacing: 6

                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: ctl.advancedOpen ? "chevron" : "chevronRight"
                        size: 16
                        color: AppTheme.fade(AppTheme.colors.onSurface, 0.7)
                    }

                    MonoText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "高级"
                        size: 13
                        weight: Font.DemiBold
                        color: AppTheme.fade(AppTheme.colors.onSurface, advHeader.visualFocus ? 1 : 0.7)
                    }
                }
            }

            Row {
                objectName: "advancedSection"
                visible: ctl.advancedOpen
                width: parent.width
                spacing: 12

                Column {
                    width: parent.width - mtuColumn.width - parent.spacing
                    spacing: 8

                    FieldLabel {
                        text: "加密"
                    }

                    Rectangle {
                        id: seg

                        objectName: "encryptionSwitch"
                        width: parent.width
                        height: 50
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.colors.outline

                        Row {
                            anchors.fill: parent
                            anchors.margins: 4

                            Repeater {
                                model: [{ "label": "开启", "on": true }, { "label": "关闭", "on": false }]

                                delegate: SegHalf {
                                    required property var modelData

                                    objectName: modelData.on ? "encryptionOn" : "encryptionOff"
                                    width: (seg.width - 8) / 2
                                    height: seg.height - 8
                                    text: modelData.label
                                    checked: ctl.encrypted === modelData.on
                                    Accessible.name: "加密 " + modelData.label
                                    onClicked: ctl.encrypted = modelData.on
                                }
                            }
                        }
                    }
                }

                Column {
                    id: mtuColumn

                    width: 130
                    spacing: 8

                    FieldLabel {
                        text: "MTU"
                    }

                    NumberField {
                        objectName: "mtuField"
                        width: parent.width
                        height: seg.height
                        text: ctl.mtu
                        Accessible.name: "MTU"
                        onTextEdited: ctl.mtu = text
                        onAccepted: ctl.save(false)
                    }
                }
            }

            Text {
                objectName: "formError"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: ctl.errorMessage !== ""
                width: parent.width
                topPadding: 4
                text: ctl.errorMessage
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppTheme.errorRed
            }

            Item {
                width: 1
                height: 8
            }

            Grid {
                width: parent.width
                columns: form.embedded ? 2 : 1
                spacing: 12

                GradientButton {
                    objectName: "saveButton"
                    width: form.embedded ? 180 : parent.width
                    label: ctl.isEdit ? "保存" : "完成"
                    iconName: "check"
                    busy: ctl.saving
                    pressAction: () => ctl.save(false)
                }

                LoginButton {
                    objectName: "saveAndLoginButton"
                    width: form.embedded ? implicitWidth : parent.width
                    enabled: !ctl.saving
                    onClicked: ctl.save(true)
                }
            }
        }
    }

    // One height for every label, so CJK and Latin labels side by side line up.
    component FieldLabel: MonoText {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        height: 16
        verticalAlignment: Text.AlignVCenter
        size: 12
        weight: Font.Medium
        spacing: 0.4
        color: AppTheme.fade(AppTheme.colors.onSurface, 0.55)
    }

    // A text field with a line icon at its start.
    component IconField: AppTextField {
        id: iconField

        property string iconName

        leftPadding: 38

        AppIcon {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: iconField.iconName
            size: 17
            color: AppTheme.fade(AppTheme.colors.onSurface, 0.5)
        }
    }

    // Digits only; blanks around them are let through, as a paste brings them, and trimmed
    // when the form is checked.
    component NumberField: AppTextField {
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator {
            regularExpression: /[ \t]*[0-9]*[ \t]*/
        }
    }

    component Chip: AbstractButton {
        id: chip

        implicitWidth: chipLabel.implicitWidth + 24
        implicitHeight: 30
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        FocusRing {
            controlRadius: 15
        }

        background: Rectangle {
            radius: 15
            color: chip.hovered || chip.visualFocus
                   ? AppTheme.fade(AppTheme.colors.secondary, 0.12)
                   : AppTheme.colors.surfaceContainerHighest
            border.width: 1
            border.color: chip.visualFocus ? AppTheme.colors.secondary : AppTheme.colors.outline
        }

        contentItem: Text {
            id: chipLabel

            text: chip.text
            font: AppTheme.text.labelMedium.font
            color: AppTheme.fade(AppTheme.colors.onSurface, 0.8)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // One half of the encryption switch.
    // A radio button to assistive technology; only the form's value checks it.
    component SegHalf: T.RadioButton {
        id: half

        checkable: false
        autoExclusive: false
        focusPolicy: Qt.StrongFocus
        Accessible.checked: checked
        Accessible.onPressAction: clicked()
        Accessible.onToggleAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        FocusRing {
            controlRadius: 6
        }

        background: Rectangle {
            radius: 6
            color: half.checked ? AppTheme.fade(AppTheme.colors.secondary, 0.16) : "transparent"
            border.width: half.visualFocus ? 1 : 0
            border.color: AppTheme.colors.secondary
        }

        contentItem: MonoText {
            text: half.text
            size: 14
            weight: half.checked ? Font.DemiBold : Font.Medium
            color: half.checked ? AppTheme.colors.secondary
                                : AppTheme.fade(AppTheme.colors.onSurface, 0.7)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // "保存并登录": saves, then opens the login screen with the profile selected.
    component LoginButton: AbstractButton {
        id: login

        implicitWidth: loginRow.implicitWidth + 40
        implicitHeight: 50
        opacity: enabled ? 1 : 0.5
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: "保存并登录"
        Accessible.onPressAction: if (enabled) clicked()
        Keys.onReturnPressed: if (enabled) clicked()
        Keys.onEnterPressed: if (enabled) clicked()

        FocusRing {
            controlRadius: 8
        }

        background: Rectangle {
            radius: 8
            color: AppTheme.fade(AppTheme.colors.secondary, login.hovered || login.visualFocus ? 0.16 : 0.08)
            border.width: 1
            border.color: AppTheme.colors.secondary
        }

        contentItem: Item {
            Row {
                id: loginRow

                anchors.centerIn: parent
                spacing: 8

                MonoText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "保存并登录"
                    size: 14
                    weight: Font.DemiBold
                    spacing: 0.6
                    color: AppTheme.colors.secondary
                }

                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "forward"
                    size: 18
                    color: AppTheme.colors.secondary
                }
            }
        }
    }
}
