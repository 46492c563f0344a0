import QtQuick
import QtTest
import Nerova
import NerovaTest

// The configuration form on its own page: titles, the back chevron, presets, the advanced
// fold, the digit-only fields, and where each kind of save leads.
TestCase {
    id: tc

    name: "ConfigForm"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 800
    height: 700

    Component {
        id: pageComponent

        AddConfigPage {
            width: tc.width
            height: tc.height
        }
    }

    function init() {
        TestCore.reset();
        AppRouter.go("/config/new");
    }

    function openPage(configId) {
        const page = createTemporaryObject(pageComponent, tc, { "configId": configId });
        const form = findChild(page, "configForm").controller;
        tryCompare(form, "loaded", true);
        waitForRendering(page);
        return page;
    }

    function type(text) {
        for (const c of text)
            keyClick(c);
    }

    function ctl(page) {
        return findChild(page, "configForm").controller;
    }

    function test_titles_and_labels_data() {
        return [
            { tag: "new", id: "", title: "新增配置", save: "完成" },
            { tag: "edit", id: "a", title: "编辑配置", save: "保存" },
            { tag: "unknown id", id: "gone", title: "编辑配置", save: "保存" }
        ];
    }

    function test_titles_and_labels(data) {
        TestCore.setProfiles([{ "id": "a", "name": "Alpha", "serverAddr": "h:1" }]);
        const page = openPage(data.id);
        compare(findChild(page, "pageTitle").text, data.title);
        compare(findChild(findChild(page, "saveButton"), "buttonLabel").text, data.save);
        // The heading is the embedded form's; the page has its title bar.
        compare(findChild(page, "formHeading").visible, false);
    }

    function test_back_chevron_returns_to_the_list() {
        const page = openPage("");
        const back = findChild(page, "backButton");
        compare(back.Accessible.name, "返回");
        mouseClick(back);
        compare(AppRouter.location, "/config");
    }

    function test_preset_chip_replaces_the_name() {
        const page = openPage("");
        const field = findChild(page, "nameField");
        mouseClick(field);
        keyClick(Qt.Key_X);
        const preset = Hints.namePresets[2];
        mouseClick(findChild(page, "preset_" + preset));
        compare(field.text, preset);
        compare(ctl(page).name, preset);
        compare(field.cursorPosition, preset.length);
    }

    function test_port_takes_digits_only() {
        const page = openPage("");
        const port = findChild(page, "portField");
        mouseClick(port);
        keyClick(Qt.Key_4);
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_Minus);
        keyClick(Qt.Key_3);
        compare(port.text, "43");
        compare(ctl(page).port, "43");
    }

    function test_advanced_fold() {
        const page = openPage("");
        const section = findChild(page, "advancedSection");
        compare(section.visible, false);
        mouseClick(findChild(page, "advancedHeader"));
        compare(section.visible, true);
        mouseClick(findChild(page, "encryptionOff"));
        compare(ctl(page).encrypted, false);
        compare(findChild(page, "encryptionOff").checked, true);
        compare(findChild(page, "encryptionOn").checked, false);
        mouseClick(findChild(page, "advancedHeader"));
        compare(section.visible, false);
    }

    // An edited profile whose advanced values differ from a new one's opens the fold.
    function test_edit_opens_the_fold_when_it_differs() {
        TestCore.setProfiles([{ "id": "a", "name": "Alpha", "serverAddr": "[::1]:443",
                                "encrypted": false }]);
        const page = openPage("a");
        compare(findChild(page, "advancedSection").visible, true);
        compare(findChild(page, "hostField").text, "::1");
        compare(findChild(page, "portField").text, "443");
        compare(findChild(page, "encryptionOff").checked, true);
    }

    function test_mtu_is_checked_with_the_fold_closed() {
        const page = openPage("");
        ctl(page).name = "n";
        ctl(page).host = "h";
        ctl(page).port = "1";
        ctl(page).mtu = "575";
        compare(findChild(page, "advancedSection").visible, false);
        mouseClick(findChild(page, "saveButton"));
        compare(findChild(page, "formError").text, "MTU 需在 576–9000");
        compare(findChild(page, "formError").visible, true);
        compare(TestCore.storedProfiles().length, 0);
    }

    function test_plain_save_on_the_page_returns_to_the_list() {
        const page = openPage("");
        mouseClick(findChild(page, "nameField"));
        type("tokyo");
        mouseClick(findChild(page, "hostField"));
        type("tokyo.example.com");
        mouseClick(findChild(page, "portField"));
        type("8443");
        keyClick(Qt.Key_Return);
        tryCompare(AppRouter, "location", "/config");
        compare(Toasts.text, "已保存");
        verify(Toasts.showing);
        const stored = TestCore.storedProfiles();
        compare(stored.length, 1);
        compare(stored[0].name, "tokyo");
        compare(stored[0].serverAddr, "tokyo.example.com:8443");
    }

    function test_save_and_login_opens_the_login_screen() {
        const page = openPage("");
        ctl(page).name = "Tokyo";
        ctl(page).host = "tokyo.example.com";
        ctl(page).port = "8443";
        mouseClick(findChild(page, "saveAndLoginButton"));
        tryCompare(AppRouter, "location", "/login");
        compare(TestCore.storedProfiles().length, 1);
    }

    // Tab walks the fields in reading order, and every control says what it is.
    function test_keyboard_and_accessible_names() {
        const page = openPage("");
        const name = findChild(page, "nameField");
        name.forceActiveFocus();
        verify(name.activeFocus);
        compare(name.Accessible.name, "服务名");
        compare(findChild(page, "hostField").Accessible.name, "服务地址");
        compare(findChild(page, "portField").Accessible.name, "端口");
        compare(findChild(page, "saveAndLoginButton").Accessible.name, "保存并登录");
        // Past the preset chips to the host field.
        for (let i = 0; i < Hints.namePresets.length + 1; ++i)
            keyClick(Qt.Key_Tab);
        verify(findChild(page, "hostField").activeFocus);
        keyClick(Qt.Key_Tab);
        verify(findChild(page, "portField").activeFocus);
    }
}
