import QtQuick
import Nerova

// One log entry: the level's mark, its level, tag and time, the message as selectable text,
// and a button that copies the entry's line.
Item {
    id: card

    required property string time
    required property string level
    required property string levelLabel
    required property string tag
    required property string message
    required property string line
    // Puts text on the clipboard.
    property LogController controller

    readonly property color levelColor: ({
        "debug": AppTheme.signalCyan,
        "info": AppTheme.upGreen,
        "warn": AppTheme.warnAmber,
        "error": AppTheme.errorRed
    })[level]
    readonly property string levelIcon: ({
        "debug": "infoCircle",
        "info": "check",
        "warn": "warning",
        "error": "error"
    })[level]

    function _copy() {
        controller.copyText(line);
        Toasts.show("已复制");
    }

    implicitHeight: frame.height + 8

    // A small coloured label; `faint` lightens its background.
    component Badge: Rectangle {
        property alias text: label.text
        property color tint
        property bool faint: false

        implicitWidth: label.implicitWidth + 16
        implicitHeight: label.implicitHeight + 4
        radius: 4
        color: AppTheme.fade(tint, faint ? 0.08 : 0.12)

        Text {
            id: label

            x: 8
            y: 2
            width: parent.width - 16
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: parent.tint
        }
    }

    AppCard {
        id: frame

        width: parent.width
        height: Math.max(body.implicitHeight, copyButton.height) + 24

        Rectangle {
            objectName: "levelMark"
            x: 12
            y: 12
            width: 30
            height: 30
            radius: 8
            color: AppTheme.fade(card.levelColor, 0.14)

            AppIcon {
                anchors.centerIn: parent
                name: card.levelIcon
                size: 17
                color: card.levelColor
            }
        }

        Column {
            id: body

            x: 12 + 30 + 12
            y: 12
            width: copyButton.x - x - 4
            spacing: 6

            Item {
                width: parent.width
                height: levelBadge.height

                Badge {
                    id: levelBadge

                    text: card.levelLabel
                    tint: card.levelColor
                }

                // Shrinks first when space is short.
                Badge {
                    id: tagBadge

                    objectName: "tagBadge"
                    x: levelBadge.width + 6
                    width: Math.max(0, Math.min(implicitWidth, parent.width - x - 6 - clock.width))
                    text: card.tag
                    tint: AppTheme.fade(AppTheme.colors.onSurface, 0.55)
                    faint: true
                }

                MonoText {
                    id: clock

                    x: tagBadge.x + tagBadge.width + 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.time
                    size: 10.5
                    color: AppTheme.fade(AppTheme.colors.onSurface, 0.4)
                }
            }

            TextEdit {
                objectName: "message"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.RichText
                font: AppTheme.mono(12.5).font
                color: AppTheme.fade(AppTheme.colors.onSurface, 0.85)
                selectionColor: AppTheme.fade(AppTheme.colors.secondary, 0.4)
                selectedTextColor: AppTheme.colors.onSurface
                // Rich text only for the line height; the message itself is escaped.
                text: "<div style=\"white-space:pre-wrap; line-height:145%\">"
                      + card.message.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                      + "</div>"
                Accessible.role: Accessible.StaticText
                Accessible.name: card.message
            }
        }

        IconButton {
            id: copyButton

            objectName: "copyButton"
            anchors.right: parent.right
            anchors.rightMargin: 6
            y: 6
            iconName: "copy"
            iconSize: 16
            ink: AppTheme.fade(AppTheme.colors.onSurface, 0.4)
            tip: "复制"
            onClicked: card._copy()
        }
    }
}
