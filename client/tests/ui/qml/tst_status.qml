import QtQuick
import QtTest
import Nerova
import NerovaTest

// The status screen over the real core with a scripted engine: the action button's five
// cases, the node picker and its choice, the switch button, the error banner, the metrics
// grid's threshold, the layouts, and the wire that moves only while the tunnel runs.
TestCase {
    id: tc

    name: "Status"
    when: windowShown
    visible: true
    width: 800
    height: 700

    readonly property var alpha: ({ "id": "a", "name": "alpha", "username": "amy",
                                     "password": "pw-a", "interfaceName": "nv0" })
    readonly property var beta: ({ "id": "b", "name": "beta", "username": "bob",
                                    "password": "pw-b" })
    readonly property var gamma: ({ "id": "c", "name": "gamma" })

    Component {
        id: statusComponent

        StatusPage {}
    }

    Component {
        id: metricsComponent

        StatusMetrics {
            status: StatusController {}
        }
    }

    function init() {
        TestCore.reset();
        AppRouter.go("/status");
    }

    function openStatus(width, height) {
        const page = createTemporaryObject(statusComponent, tc,
                                           { "width": width || 480, "height": height || 700 });
        waitForRendering(page);
        return page;
    }

    function child(item, name) {
        const found = findChild(item, name);
        verify(found, name);
        return found;
    }

    // The tunnel up through `id`.
    function runThrough(id, password) {
        TestCore.setBridge({ "state": 3 });
        TestCore.connectTunnel(id, password);
        tryVerify(() => TestCore.tunnel.state === 3);  // running
    }

    function actionText(page) {
        const button = child(page, "actionButton");
        return button.visible ? button.text : child(page, "switchLabel").text;
    }

    function chooseNode(page, id) {
        mouseClick(child(page, "nodePicker"));
        const menu = child(page, "nodeMenu");
        tryCompare(menu, "opened", true);
        const item = findChild(menu.contentItem, "node_" + id);
        verify(item, "node_" + id);
        mouseClick(item);
        tryCompare(menu, "opened", false);
    }

    function test_action_button_cases() {
        TestCore.setProfiles([alpha, beta]);
        const page = openStatus();
        const button = child(page, "actionButton");
        compare(actionText(page), "连接");
        compare(button.enabled, true);

        TestCore.holdBridge("login");
        TestCore.connectTunnel("a", "pw-a");
        tryCompare(button, "text", "正在登录...");
        compare(button.enabled, false);
        TestCore.setBridge({ "state": 3 });
        TestCore.releaseBridge();
        tryCompare(button, "text", "断开连接");
        compare(button.enabled, true);

        chooseNode(page, "b");
        tryVerify(() => !button.visible);
        compare(actionText(page), "切换到 beta");
        chooseNode(page, "a");
        tryVerify(() => button.visible);
        compare(button.text, "断开连接");

        TestCore.setBridge({ "state": 4 });
        tryCompare(button, "text", "断开中...", 3000);
        compare(button.enabled, false);
        TestCore.setBridge({ "state": 3 });
        tryCompare(button, "text", "断开连接", 3000);
        mouseClick(button);
        tryCompare(button, "text", "连接");
        verify(TestCore.bridgeCalls().indexOf("logout") >= 0);
    }

    function test_switch_to_a_deleted_choice() {
        TestCore.setProfiles([alpha, beta]);
        runThrough("a", "pw-a");
        const page = openStatus();
        chooseNode(page, "b");
        tryCompare(child(page, "switchLabel"), "text", "切换到 beta");
        TestCore.setProfiles([alpha, gamma]);
        // The picker falls back to the first node; the choice still differs from the tunnel's.
        tryCompare(child(page, "shownName"), "text", "alpha");
        tryCompare(child(page, "switchLabel"), "text", "切换到 所选节点");
        // Switching connects the first node again.
        mouseClick(child(page, "switchButton"));
        tryVerify(() => TestCore.bridgeCalls().filter(c => c.startsWith("login amy|pw-a")).length === 2,
                  3000, TestCore.bridgeCalls().join(", "));
    }

    function test_picker_shows_the_node_and_its_dot() {
        TestCore.setProfiles([alpha, beta]);
        const page = openStatus();
        // Never connected and nothing chosen: the first node, grey.
        tryCompare(child(page, "shownName"), "text", "alpha");
        const dot = child(page, "shownDot");
        verify(!Qt.colorEqual(dot.color, AppTheme.upGreen));
        runThrough("b", "pw-b");
        tryCompare(child(page, "shownName"), "text", "beta");
        tryVerify(() => Qt.colorEqual(dot.color, AppTheme.upGreen));
        compare(child(page, "adapterName").text, "utun");
        compare(child(page, "exitNode").label, "beta");
        chooseNode(page, "a");
        compare(child(page, "shownName").text, "alpha");
        verify(!Qt.colorEqual(dot.color, AppTheme.upGreen));
    }

    function test_picker_hidden_without_nodes() {
        const page = openStatus();
        const picker = child(page, "nodePicker");
        compare(picker.visible, false);
        compare(picker.width, 0);
        compare(child(page, "exitNode").label, "出口节点");
        // Connecting without nodes goes to the login screen.
        mouseClick(child(page, "actionButton"));
        compare(AppRouter.location, "/login");
    }

    function test_connect_uses_stored_credentials_or_asks() {
        TestCore.setProfiles([alpha, gamma]);
        const page = openStatus();
        tryCompare(child(page, "shownName"), "text", "alpha");
        // Set only now: an engine that runs already would be adopted when the page opens.
        TestCore.setBridge({ "state": 3 });
        mouseClick(child(page, "actionButton"));
        tryVerify(() => TestCore.tunnel.state === 3);
        verify(TestCore.bridgeCalls().indexOf("login amy|pw-a|1420") >= 0);
        tryCompare(child(page, "adapterName"), "text", "nv0");

        // gamma has no stored credentials: the switch opens the login screen with it chosen.
        chooseNode(page, "c");
        mouseClick(child(page, "switchButton"));
        tryCompare(AppRouter, "location", "/login");
        compare(TestCore.tunnel.activeId, "a");
    }

    function test_banner_shows_only_an_error() {
        TestCore.setProfiles([alpha]);
        const page = openStatus();
        const banner = child(page, "errorBanner");
        compare(banner.visible, false);
        TestCore.setBridge({ "loginResult": -1, "lastError": "dial: connection refused" });
        TestCore.connectTunnel("a", "pw-a");
        tryCompare(banner, "visible", true);
        TestCore.setBridge({ "loginResult": 0, "state": 3 });
        TestCore.connectTunnel("a", "pw-a");
        tryCompare(banner, "visible", false);
    }

    function test_metrics_threshold_data() {
        return [{ tag: "559", width: 559, oneRow: false }, { tag: "560", width: 560, oneRow: true }];
    }

    function test_metrics_threshold(data) {
        const grid = createTemporaryObject(metricsComponent, tc, { "width": data.width });
        waitForRendering(grid);
        const rx = child(grid, "rxRateCell");
        const bytes = child(grid, "rxBytesCell");
        compare(bytes.y === rx.y, data.oneRow);
        compare(grid.columns, data.oneRow ? 4 : 2);
        // Cells of a row share its width.
        fuzzyCompare(rx.width, child(grid, "txRateCell").width, 1);
    }

    function test_narrow_keeps_the_action_at_the_bottom_data() {
        return [{ tag: "narrow", width: 599, pinned: true }, { tag: "wide", width: 600, pinned: false }];
    }

    function test_narrow_keeps_the_action_at_the_bottom(data) {
        // The page decides by the window's width.
        tc.width = data.width;
        const page = openStatus(data.width, 500);
        const button = child(page, "actionButton");
        const bottom = button.mapToItem(page, 0, button.height).y;
        compare(Math.abs(bottom - (page.height - 16)) < 1, data.pinned, "bottom at " + bottom);
        if (!data.pinned)
            verify(child(page, "tunnelCard").width <= 640);
        tc.width = 800;
    }

    function test_wire_moves_only_while_running() {
        TestCore.setProfiles([alpha]);
        const page = openStatus();
        const wire = child(page, "wire");
        compare(wire.phase, 0.25);
        wait(100);
        compare(wire.phase, 0.25);
        compare(child(wire, "packets").opacity, 0.5);
        runThrough("a", "pw-a");
        tryVerify(() => wire.phase !== 0.25);
        const seen = wire.phase;
        tryVerify(() => wire.phase !== seen);
        compare(child(wire, "packets").opacity, 1);
        TestCore.disconnectTunnel();
        tryCompare(wire, "phase", 0.25);
    }

    function test_uptime_and_numbers_follow_the_view() {
        TestCore.setProfiles([alpha]);
        const page = openStatus();
        const uptime = child(page, "uptime");
        compare(uptime.text, "已断开");
        TestCore.holdBridge("login");
        TestCore.connectTunnel("a", "pw-a");
        tryCompare(uptime, "text", "连接中");
        TestCore.setBridge({ "state": 3, "rxBytes": 2048, "txBytes": 1536 });
        TestCore.releaseBridge();
        tryCompare(uptime, "text", "00:00:00");
        // The first tick counts everything since the last reading.
        tryCompare(child(child(page, "rxBytesCell"), "value"), "text", "2.0 KB", 3000);
        compare(child(child(page, "txBytesCell"), "value").text, "1.5 KB");
        compare(child(child(page, "rxRateCell"), "value").text, "16.4 Kbps");
    }

    // Unseen (the window minimised or hidden), the screen does not follow the ticks; shown
    // again, it shows the latest reading at once.
    function test_numbers_wait_while_unseen() {
        TestCore.setProfiles([alpha]);
        const page = openStatus();
        TestCore.setBridge({ "state": 3, "rxBytes": 2048 });
        TestCore.connectTunnel("a", "pw-a");
        const rx = child(child(page, "rxBytesCell"), "value");
        tryCompare(rx, "text", "2.0 KB", 3000);
        page.visible = false;
        compare(child(page, "statusController").shown, false);
        TestCore.setBridge({ "rxBytes": 4096 });
        const reads = () => TestCore.bridgeCalls().filter(c => c === "readStats").length;
        const before = reads();
        tryVerify(() => reads() >= before + 2, 4000);
        compare(rx.text, "2.0 KB");
        page.visible = true;
        compare(rx.text, "4.0 KB");
    }
}
