import QtQuick
import QtQuick.Controls
import QtTest
import Nerova

// The shared controls from the keyboard: each key press (and a screen reader's press) acts
// exactly once, the focus ring marks keyboard focus only, links inside a paragraph are reached
// by Tab, and a dialog closes on Escape.
TestCase {
    id: tc

    name: "Keyboard"
    when: windowShown
    visible: true
    width: 500
    height: 400

    property int presses: 0

    Component {
        id: gradientComponent

        GradientButton {
            width: 200
            label: "连接"
            pressAction: () => tc.presses++
        }
    }

    Component {
        id: filledComponent

        FilledButton {
            width: 200
            text: "连接"
            onClicked: tc.presses++
        }
    }

    Component {
        id: outlinedComponent

        OutlinedButton {
            width: 200
            text: "新增配置"
            onClicked: tc.presses++
        }
    }

    Component {
        id: accentComponent

        AccentTextButton {
            text: "取消"
            onClicked: tc.presses++
        }
    }

    Component {
        id: iconComponent

        IconButton {
            iconName: "search"
            tip: "搜索"
            onClicked: tc.presses++
        }
    }

    Component {
        id: paragraphComponent

        Column {
            property alias paragraph: text
            property string chosen

            AccentTextButton {
                objectName: "before"
                text: "前"
            }

            LinkedText {
                id: text

                width: 300
                parts: ["请阅读", { "text": "《隐私政策》", "link": "privacy" }, "和",
                        { "text": "《服务条款》", "link": "terms" }]
                onLinkChosen: link => parent.chosen = link
            }
        }
    }

    Component {
        id: dialogComponent

        AppDialog {
            title: "删除配置"

            AccentTextButton {
                text: "取消"
            }
        }
    }

    function init() {
        presses = 0;
    }

    function test_each_press_acts_once_data() {
        const kinds = [
            { "kind": "GradientButton", "component": gradientComponent },
            { "kind": "FilledButton", "component": filledComponent },
            { "kind": "OutlinedButton", "component": outlinedComponent },
            { "kind": "AccentTextButton", "component": accentComponent },
            { "kind": "IconButton", "component": iconComponent }
        ];
        const ways = ["Return", "Enter", "Space", "accessible press"];
        const rows = [];
        for (const k of kinds)
            for (const way of ways)
                rows.push({ "tag": k.kind + " " + way, "component": k.component, "way": way });
        return rows;
    }

    function test_each_press_acts_once(data) {
        const button = createTemporaryObject(data.component, tc);
        waitForRendering(button);
        button.forceActiveFocus(Qt.TabFocusReason);
        verify(button.activeFocus);
        switch (data.way) {
        case "Return":
            keyClick(Qt.Key_Return);
            break;
        case "Enter":
            keyClick(Qt.Key_Enter);
            break;
        case "Space":
            keyClick(Qt.Key_Space);
            break;
        default:
            button.Accessible.pressAction();
        }
        compare(presses, 1);
        verify(button.Accessible.name !== "", "the button names itself");
    }

    function test_disabled_main_button_ignores_keys() {
        const button = createTemporaryObject(gradientComponent, tc, { "pressAction": null });
        button.forceActiveFocus(Qt.TabFocusReason);
        keyClick(Qt.Key_Return);
        button.Accessible.pressAction();
        compare(presses, 0);
    }

    function test_focus_ring_marks_keyboard_focus_only() {
        const button = createTemporaryObject(filledComponent, tc);
        waitForRendering(button);
        const ring = findChild(button, "focusRing");
        verify(!ring.visible);
        mouseClick(button);
        verify(button.activeFocus);
        verify(!ring.visible, "a tap focuses without the ring");
        button.focus = false;
        button.forceActiveFocus(Qt.TabFocusReason);
        verify(ring.visible, "Tab shows the ring");
        compare(ring.border.color, AppTheme.colors.secondary);
    }

    function test_links_in_a_paragraph_take_tab_and_open() {
        const column = createTemporaryObject(paragraphComponent, tc);
        waitForRendering(column);
        findChild(column, "before").forceActiveFocus(Qt.TabFocusReason);
        keyClick(Qt.Key_Tab);
        const privacy = findChild(column, "link:privacy");
        verify(privacy.activeFocus);
        compare(privacy.Accessible.role, Accessible.Link);
        compare(privacy.Accessible.name, "《隐私政策》");
        // The focused link is marked in the text.
        verify(column.paragraph.text.indexOf("underline") >= 0);
        keyClick(Qt.Key_Tab);
        verify(findChild(column, "link:terms").activeFocus);
        keyClick(Qt.Key_Return);
        compare(column.chosen, "terms");
        keyClick(Qt.Key_Backtab);
        keyClick(Qt.Key_Space);
        compare(column.chosen, "privacy");
        compare(column.paragraph.Accessible.name, "请阅读《隐私政策》和《服务条款》");
    }

    function test_paragraph_text_is_escaped() {
        const column = createTemporaryObject(paragraphComponent, tc);
        column.paragraph.parts = ["a<b>&", { "text": "<i>x</i>", "link": "l\"k" }];
        verify(column.paragraph.text.indexOf("a&lt;b&gt;&amp;") === 0);
        verify(column.paragraph.text.indexOf("&lt;i&gt;x&lt;/i&gt;") > 0);
        verify(column.paragraph.text.indexOf("<b>") < 0);
    }

    function test_dialog_closes_on_escape() {
        const dialog = createTemporaryObject(dialogComponent, tc);
        dialog.open();
        tryVerify(() => dialog.opened);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !dialog.visible);
    }
}
