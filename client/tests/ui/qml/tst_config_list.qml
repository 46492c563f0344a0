import QtQuick
import QtTest
import Nerova
import NerovaTest

// The configuration list: its two layouts, what the wide layout shows beside the list, and
// the delete flow.
TestCase {
    id: tc

    name: "ConfigList"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 1000
    height: 700

    Component {
        id: pageComponent

        ConfigListPage {
            width: tc.width
            height: tc.height
        }
    }

    function init() {
        TestCore.reset();
        AppRouter.go("/config");
    }

    function openList(windowWidth) {
        const page = createTemporaryObject(pageComponent, tc, { "windowWidth": windowWidth });
        waitForRendering(page);
        return page;
    }

    function threeProfiles() {
        TestCore.setProfiles([{ "id": "a", "name": "Alpha" }, { "id": "b", "name": "贝塔" },
                              { "id": "c", "name": "" }]);
    }

    function form(page) {
        return findChild(page, "embeddedForm");
    }

    function shownRows(page) {
        return ["a", "b", "c"].filter(id => {
            const row = findChild(page, "row_" + id);
            return row && findChild(row, "accentBar").visible;
        });
    }

    function test_layout_switches_at_900_window_pixels_data() {
        return [
            { tag: "899", width: 899, wide: false },
            { tag: "900", width: 900, wide: true }
        ];
    }

    function test_layout_switches_at_900_window_pixels(data) {
        threeProfiles();
        const page = openList(data.width);
        compare(findChild(page, "wideLayout").visible, data.wide);
        compare(findChild(page, "narrowLayout").visible, !data.wide);
    }

    function test_empty_store_data() {
        return [{ tag: "wide", width: 1000 }, { tag: "narrow", width: 700 }];
    }

    function test_empty_store(data) {
        const page = openList(data.width);
        tryCompare(findChild(page, "nodeCount"), "text", "NODES · 0");
        compare(findChild(page, "pageHeader").caption, "NODES · 0");
        if (data.width >= 900) {
            tryCompare(findChild(page, "wideEmpty"), "visible", true);
            compare(findChild(page, "wideEmpty").text, "— 暂无节点 —");
            compare(findChild(page, "detailHint").visible, true);
            compare(findChild(page, "detailHint").text, "选择左侧节点查看配置");
            compare(form(page), null);
        } else {
            tryCompare(findChild(page, "narrowEmpty"), "visible", true);
        }
    }

    // The effective selection: explicit choice, else the active profile, else the first; a
    // choice that names no listed profile falls back to the first.
    function test_first_profile_without_choice_or_tunnel() {
        threeProfiles();
        const page = openList(1000);
        tryVerify(() => form(page) !== null);
        compare(form(page).configId, "a");
        compare(shownRows(page), ["a"]);
        compare(findChild(page, "nodeCount").text, "NODES · 3");
    }

    function test_active_profile_without_choice() {
        TestCore.setProfiles([{ "id": "a", "name": "Alpha", "serverAddr": "h:1" },
                              { "id": "b", "name": "贝塔", "serverAddr": "h:2" }]);
        TestCore.connectTunnel("b", "pw");
        tryCompare(TestCore.tunnel, "activeId", "b");
        const page = openList(1000);
        tryVerify(() => form(page) !== null && form(page).configId === "b");
        compare(shownRows(page), ["b"]);
        // The active profile is marked in its row.
        verify(findChild(page, "row_b").profile.id === "b");
    }

    function test_explicit_choice_then_its_deletion() {
        threeProfiles();
        const page = openList(1000);
        tryVerify(() => form(page) !== null);
        mouseClick(findChild(page, "row_b"));
        tryCompare(form(page), "configId", "b");
        compare(shownRows(page), ["b"]);

        mouseClick(findChild(page, "rowDelete_b"));
        const dialog = findChild(page, "deleteDialog");
        tryCompare(dialog, "opened", true);
        mouseClick(findChild(page, "deleteConfirm"));
        tryCompare(findChild(page, "nodeCount"), "text", "NODES · 2");
        tryCompare(form(page), "configId", "a");
        compare(TestCore.storedProfiles().map(p => p.id), ["a", "c"]);
    }

    // "新增" replaces the detail with an empty form even while a profile is chosen; choosing
    // a row ends it.
    function test_creating_mode() {
        threeProfiles();
        const page = openList(1000);
        tryVerify(() => form(page) !== null);
        mouseClick(findChild(page, "row_b"));
        tryCompare(form(page), "configId", "b");

        mouseClick(findChild(page, "addButton"));
        tryCompare(form(page), "configId", "");
        compare(findChild(form(page), "formHeading").text, "新增配置");
        compare(shownRows(page), []);

        mouseClick(findChild(page, "row_c"));
        tryCompare(form(page), "configId", "c");
        compare(findChild(form(page), "formHeading").text, "编辑配置");
    }

    // A new profile saved in the wide layout ends creating mode and is listed, but is not
    // what the detail area then shows.
    function test_save_in_creating_mode_returns_to_the_selection() {
        threeProfiles();
        const page = openList(1000);
        tryVerify(() => form(page) !== null);
        mouseClick(findChild(page, "addButton"));
        tryCompare(form(page), "configId", "");
        const f = form(page);
        f.controller.name = "新节点";
        f.controller.host = "new.example.com";
        f.controller.port = "443";
        mouseClick(findChild(f, "saveButton"));
        tryCompare(findChild(page, "nodeCount"), "text", "NODES · 4");
        tryVerify(() => form(page) !== null && form(page).configId === "a");
        compare(Toasts.text, "已保存");
        compare(AppRouter.location, "/config");
        compare(TestCore.storedProfiles()[3].name, "新节点");
    }

    function test_delete_dialog_data() {
        return [
            { tag: "cancel", how: "cancel", deleted: false },
            { tag: "dismissed with Escape", how: "escape", deleted: false },
            { tag: "confirmed", how: "confirm", deleted: true }
        ];
    }

    function test_delete_dialog(data) {
        threeProfiles();
        const page = openList(700);
        tryVerify(() => findChild(page, "card_b") !== null);
        mouseClick(findChild(page, "cardDelete_b"));
        const dialog = findChild(page, "deleteDialog");
        tryCompare(dialog, "opened", true);
        compare(dialog.title, "删除配置");
        compare(findChild(page, "deleteMessage").text, "确定删除 贝塔？");
        if (data.how === "cancel")
            mouseClick(findChild(page, "deleteCancel"));
        else if (data.how === "escape")
            keyClick(Qt.Key_Escape);
        else
            mouseClick(findChild(page, "deleteConfirm"));
        tryCompare(dialog, "visible", false);
        const ids = data.deleted ? ["a", "c"] : ["a", "b", "c"];
        tryCompare(findChild(page, "pageHeader"), "caption", "NODES · " + ids.length);
        compare(TestCore.storedProfiles().map(p => p.id), ids);
    }

    function test_delete_removes_the_password_too() {
        TestCore.setProfiles([{ "id": "a", "name": "Alpha", "password": "secret" }]);
        const page = openList(700);
        tryVerify(() => findChild(page, "card_a") !== null);
        compare(TestCore.storedPassword("a"), "secret");
        mouseClick(findChild(page, "cardDelete_a"));
        tryCompare(findChild(page, "deleteDialog"), "opened", true);
        mouseClick(findChild(page, "deleteConfirm"));
        tryCompare(findChild(page, "narrowEmpty"), "visible", true);
        compare(TestCore.storedPassword("a"), "");
    }

    function test_empty_name_in_the_dialog() {
        threeProfiles();
        const page = openList(1000);
        tryVerify(() => findChild(page, "row_c") !== null);
        mouseClick(findChild(page, "rowDelete_c"));
        tryCompare(findChild(page, "deleteDialog"), "opened", true);
        compare(findChild(page, "deleteMessage").text, "确定删除 ？");
        mouseClick(findChild(page, "deleteCancel"));
    }

    function test_narrow_entries_open_the_form_pages() {
        threeProfiles();
        const page = openList(700);
        tryVerify(() => findChild(page, "card_b") !== null);
        mouseClick(findChild(page, "card_b"));
        compare(AppRouter.location, "/config/edit/b");
        AppRouter.go("/config");
        mouseClick(findChild(page, "addConfigButton"));
        compare(AppRouter.location, "/config/new");
    }

    function test_active_card_has_the_green_border() {
        TestCore.setProfiles([{ "id": "a", "name": "Alpha", "serverAddr": "h:1" },
                              { "id": "b", "name": "贝塔", "serverAddr": "h:2" }]);
        TestCore.connectTunnel("b", "pw");
        const page = openList(700);
        tryVerify(() => findChild(page, "card_b") !== null);
        tryCompare(findChild(findChild(page, "card_b"), "cardFrame").border, "color",
                   AppTheme.fade(AppTheme.upGreen, 0.5));
        compare(findChild(findChild(page, "card_a"), "cardFrame").border.color,
                AppTheme.colors.outlineVariant);
    }

    // The list arrives through the event loop: until then both layouts show the spinner.
    function test_loading_data() {
        return [
            { tag: "narrow", width: 700, shown: "narrowLoading" },
            { tag: "wide", width: 1000, shown: "wideLoading" }
        ];
    }

    function test_loading(data) {
        threeProfiles();
        const page = createTemporaryObject(pageComponent, tc, { "windowWidth": data.width });
        compare(findChild(page, data.shown).visible, true);
        tryCompare(findChild(page, data.shown), "visible", false);
    }
}
