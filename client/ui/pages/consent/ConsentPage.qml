import QtQuick
import QtQuick.Controls
import Nerova

// Asks for agreement to the privacy policy and the terms before the client is used.
Rectangle {
    id: page

    function _agree() {
        consent.agree();
    }

    function _open(url) {
        consent.openLink(url);
    }

    color: AppTheme.colors.background

    ConsentController {
        id: consent

        onAgreed: AppRouter.go("/")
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

            width: Math.min(460, flick.width - 48)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - height) / 2)
            spacing: 20

            BrandMark {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 64
                radius: 18
            }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "隐私政策与服务条款"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font: AppTheme.text.titleLarge.font
                color: AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }

            Rectangle {
                width: parent.width
                height: notice.implicitHeight + 36
                radius: 10
                color: AppTheme.colors.surface
                border.width: 1
                border.color: AppTheme.colors.outline

                LinkedText {
                    id: notice

                    objectName: "notice"
                    x: 18
                    y: 18
                    width: parent.width - 36
                    font: AppTheme.text.bodyMedium.font
                    color: AppTheme.colors.onSurface
                    lineHeight: 1.5
                    linkWeight: "600"
                    parts: ["在使用 Nerova 前，请阅读并同意",
                            { "text": "《隐私政策》", "link": "privacy" },
                            "和",
                            { "text": "《服务条款与条件》", "link": "terms" },
                            "。我们仅在建立与维持隧道连接所必需的范围内处理数据，不会收集与业务无关的个人信息。"]
                    onLinkChosen: link => page._open(link === "privacy" ? PolicyLinks.privacy
                                                                        : PolicyLinks.terms)
                }
            }

            GradientButton {
                objectName: "agreeButton"
                width: parent.width
                label: "同意并继续"
                iconName: "check"
                pressAction: page._agree
            }

            Text {
                objectName: "agreeError"
                visible: text.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: consent.error
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: AppTheme.text.bodyMedium.font
                color: AppTheme.errorRed
            }

            AccentTextButton {
                objectName: "refuseButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "不同意并退出"
                ink: AppTheme.fade(AppTheme.colors.onSurface, 0.5)
                onClicked: consent.refuse()
            }
        }
    }
}
