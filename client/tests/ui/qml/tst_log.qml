import QtCore
import QtQuick
import QtTest
import Nerova
import NerovaTest

// The log screen: following the log, levels through chips and the sheet, search, the menu,
// copies, export and the back-to-top button.
TestCase {
    id: tc

    name: "Log"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 800
    height: 600

    Component {
        id: logComponent

        LogPage {
            anchors.fill: parent
        }
    }

    function init() {
        TestLog.clear();
        wait(0);  // the "cleared" notice goes out before a screen opens
    }

    function openLog(entries) {
        for (let i = 0; i < (entries || 0); ++i)
            TestLog.write("entry " + i, i % 2 === 1);
        const page = createTemporaryObject(logComponent, tc);
        waitForRendering(page);
        return page;
    }

    function list(page) {
        return findChild(page, "list");
    }

    // The message of the card at the top of the visible part of the list.
    function topMessage(page) {
        const view = list(page);
        const index = view.indexAt(20, view.contentY + view.topMargin + 4);
        return index < 0 ? "" : view.itemAtIndex(index).message;
    }

    function chip(page, label) {
        return findChild(page, "chip:" + label);
    }

    function highlightedChips(page) {
        return ["全部", "INFO", "WARN", "ERROR"].filter(label => chip(page, label).highlighted);
    }

    function openMenuItem(page, value) {
        mouseClick(findChild(page, "menuButton"));
        const item = findChild(page, "menu:" + value);
        tryVerify(() => item.visible && item.width > 0);
        mouseClick(item);
        tryVerify(() => !item.visible, 1000, "the menu closes");
    }

    function searchField(page) {
        return findChild(page, "searchLoader").item;
    }

    function test_new_entry_at_the_top_is_the_first_card() {
        const page = openLog(3);
        compare(topMessage(page), "entry 2");
        TestLog.write("newest");
        tryCompare(page.controller, "entryCount", 4);
        waitForRendering(page);
        compare(topMessage(page), "newest");
        compare(findChild(page, "toTopButton").visible, false);
    }

    function test_chips_replace_the_levels() {
        const page = openLog(4);
        compare(highlightedChips(page), ["全部"]);
        mouseClick(chip(page, "WARN"));
        compare(page.controller.levels, ["warn"]);
        compare(highlightedChips(page), ["WARN"]);
        compare(page.controller.shownCount, 2);
    }

    function test_sheet_set_highlights_no_chip_and_all_restores_debug() {
        const page = openLog(4);
        mouseClick(findChild(page, "filterButton"));
        const debug = findChild(tc.Window.window.contentItem, "check:debug");
        tryVerify(() => debug && debug.visible);
        mouseClick(debug);
        mouseClick(findChild(tc.Window.window.contentItem, "check:error"));
        compare(page.controller.levels, ["debug", "info", "warn", "error"], "applied on closing only");
        mouseClick(findChild(tc.Window.window.contentItem, "filterDone"));
        tryCompare(page.controller, "levels", ["info", "warn"]);
        compare(highlightedChips(page), []);

        mouseClick(chip(page, "全部"));
        compare(page.controller.levels, ["debug", "info", "warn", "error"]);
        compare(highlightedChips(page), ["全部"]);
    }

    function test_sheet_applies_however_it_closes_data() {
        return [{ tag: "done button", how: "done" }, { tag: "tap outside", how: "outside" },
                { tag: "escape", how: "escape" }];
    }

    // Unticking every level is accepted and hides every entry.
    function test_sheet_applies_however_it_closes(data) {
        const page = openLog(4);
        mouseClick(findChild(page, "filterButton"));
        const root = tc.Window.window.contentItem;
        tryVerify(() => findChild(root, "check:debug") && findChild(root, "check:debug").visible);
        for (const level of ["debug", "info", "warn", "error"])
            mouseClick(findChild(root, "check:" + level));
        if (data.how === "done")
            mouseClick(findChild(root, "filterDone"));
        else if (data.how === "outside")
            mouseClick(page, page.width / 2, 20);
        else
            keyClick(Qt.Key_Escape);
        tryCompare(page.controller, "levels", []);
        const empty = findChild(page, "emptyText");
        compare(empty.visible, true);
        compare(empty.text, "没有匹配的日志");
        compare(findChild(page, "toTopButton").visible, false);
    }

    function test_search_keeps_its_query_when_hidden() {
        const page = openLog(0);
        TestLog.write("dns set");
        TestLog.write("route added");
        tryCompare(page.controller, "shownCount", 2);

        mouseClick(findChild(page, "searchButton"));
        // The header places the field below its buttons when it next lays out.
        waitForRendering(page);
        let field = searchField(page);
        verify(field.activeFocus, "focused when shown");
        keyClick("D");
        keyClick("n");
        compare(page.controller.query, "Dn");
        compare(page.controller.shownCount, 1);

        mouseClick(findChild(page, "searchButton"));
        compare(searchField(page), null);
        compare(page.controller.query, "Dn", "hiding keeps the query");
        compare(page.controller.shownCount, 1);

        mouseClick(findChild(page, "searchButton"));
        field = searchField(page);
        compare(field.text, "", "shown again empty");
        compare(page.controller.query, "Dn", "until the text changes");
        keyClick("r");
        compare(page.controller.query, "r");
        compare(page.controller.shownCount, 1);
        keyClick(Qt.Key_Escape);
        compare(searchField(page), null);
    }

    function test_clear_leaves_only_the_notice() {
        const page = openLog(30);
        openMenuItem(page, "clear");
        tryCompare(page.controller, "shownCount", 1);
        wait(50);
        compare(page.controller.shownCount, 1);
        compare(list(page).itemAtIndex(0).message, "cleared");
        compare(list(page).itemAtIndex(0).tag, "Log");
    }

    function test_copy_all_and_one() {
        const page = openLog(3);
        openMenuItem(page, "copy");
        compare(Toasts.text, "已复制全部");
        verify(Toasts.showing);
        const copy = findChild(list(page).itemAtIndex(0), "copyButton");
        mouseClick(copy);
        compare(Toasts.text, "已复制");
    }

    function test_empty_log() {
        const page = openLog(0);
        const empty = findChild(page, "emptyText");
        compare(empty.visible, true);
        compare(empty.text, "— 暂无日志 —");
    }

    function test_back_to_top_from_offset_80() {
        const page = openLog(40);
        const view = list(page);
        const button = findChild(page, "toTopButton");
        const top = view.originY - view.topMargin;
        view.contentY = top + 79;
        compare(button.visible, false);
        view.contentY = top + 80;
        compare(button.visible, true);
        view.contentY = top + 600;
        mouseClick(button);
        wait(100);
        verify(view.offset > 0 && view.offset < 600, "scrolls, not jumps: " + view.offset);
        tryVerify(() => Math.abs(view.offset) < 0.5, 1000, "back at the top");
        compare(button.visible, false);
    }

    function test_export_reports_the_outcome() {
        const page = openLog(3);
        const folder = StandardPaths.writableLocation(StandardPaths.TempLocation);
        page._export(folder + "/nerova-log-test.txt");
        compare(Toasts.text, "已导出");
        page._export(folder + "/no/such/folder/log.txt");
        compare(Toasts.text, "导出失败");
    }

    function test_menu_export_opens_the_save_dialog() {
        const page = openLog(1);
        openMenuItem(page, "export");
        const dialog = findChild(page, "exportDialog");
        tryCompare(dialog, "visible", true);
        verify(String(dialog.selectedFile).endsWith("nerova-log.txt"));
        dialog.reject();
    }

    function test_keyboard_reaches_the_actions() {
        const page = openLog(2);
        const search = findChild(page, "searchButton");
        search.forceActiveFocus();
        keyClick(Qt.Key_Return);
        tryVerify(() => searchField(page) !== null);
        keyClick(Qt.Key_Escape);
        compare(page.searchShown, false);
        compare(search.Accessible.name, "搜索");
        compare(findChild(page, "filterButton").Accessible.name, "过滤");
    }
}
