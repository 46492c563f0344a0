import QtQuick
import QtTest
import Nerova

// The shell's layouts and its two kinds of navigation item.
TestCase {
    id: tc

    name: "Shell"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 800
    height: 600

    Component {
        id: shellComponent

        AppShell {
            height: 600
            child: Rectangle {
                objectName: "page"
            }
        }
    }

    SignalSpy {
        id: moves

        target: AppRouter
        signalName: "locationChanged"
    }

    function makeShell(width, location) {
        const shell = createTemporaryObject(shellComponent, tc, {
            "width": width,
            "location": location
        });
        waitForRendering(shell);
        return shell;
    }

    // Puts the router somewhere else, so a navigation by the shell shows.
    function routerElsewhere() {
        AppRouter.go("/elsewhere");
        moves.clear();
    }

    function test_layout_threshold_data() {
        return [
            { "tag": "600 is wide", "width": 600, "rail": true, "content": 600 - 85 },
            { "tag": "599 is narrow", "width": 599, "rail": false, "content": 599 }
        ];
    }

    function test_layout_threshold(data) {
        const shell = makeShell(data.width, "/status");
        compare(findChild(shell, "rail").visible, data.rail);
        compare(findChild(shell, "tabBar").visible, !data.rail);
        compare(findChild(shell, "page").width, data.content);
    }

    function test_tab_bar_only_on_the_four_locations_data() {
        return [
            { "tag": "/status", "shown": true },
            { "tag": "/config", "shown": true },
            { "tag": "/log", "shown": true },
            { "tag": "/settings", "shown": true },
            { "tag": "/config/new", "shown": false },
            { "tag": "/config/edit/abc", "shown": false },
            { "tag": "/statusbar", "shown": false }
        ];
    }

    function test_tab_bar_only_on_the_four_locations(data) {
        const shell = makeShell(400, data.tag);
        compare(findChild(shell, "tabBar").visible, data.shown);
        compare(findChild(shell, "page").height, data.shown ? 600 - 62 : 600);
    }

    function test_selected_tab_is_the_exact_location() {
        const shell = makeShell(400, "/config");
        for (const loc of ["/status", "/config", "/log", "/settings"])
            compare(findChild(shell, "tab:" + loc).selected, loc === "/config", loc);
    }

    function test_tab_taps() {
        const shell = makeShell(400, "/status");
        routerElsewhere();
        mouseClick(findChild(shell, "tab:/status"));
        compare(moves.count, 0, "the selected tab does nothing");
        mouseClick(findChild(shell, "tab:/log"));
        compare(AppRouter.location, "/log");
        compare(moves.count, 1);
    }

    function test_rail_active_rule_data() {
        return [
            { "tag": "/config/edit/abc", "active": "/config" },
            { "tag": "/config/new", "active": "/config" },
            { "tag": "/config", "active": "/config" },
            { "tag": "/status", "active": "/status" },
            { "tag": "/log", "active": "/log" },
            { "tag": "/settings", "active": "/settings" }
        ];
    }

    function test_rail_active_rule(data) {
        const shell = makeShell(800, data.tag);
        for (const loc of ["/status", "/config", "/log", "/settings"]) {
            const item = findChild(shell, "rail:" + loc);
            compare(item.active, loc === data.active, loc);
            compare(findChild(item, "accentBar").visible, item.active, loc);
            compare(findChild(item, "tile").visible, item.active, loc);
        }
    }

    function test_rail_settings_item_sits_at_the_foot() {
        const shell = makeShell(800, "/status");
        const settings = findChild(shell, "rail:/settings");
        const log = findChild(shell, "rail:/log");
        const foot = settings.mapToItem(shell, 0, settings.height).y;
        compare(foot, 600 - 12);
        verify(log.mapToItem(shell, 0, log.height).y < settings.mapToItem(shell, 0, 0).y);
    }

    function test_rail_taps() {
        const shell = makeShell(800, "/config/edit/abc");
        routerElsewhere();
        mouseClick(findChild(shell, "rail:/config"));
        compare(moves.count, 0, "the active item does not lead back to the list");
        mouseClick(findChild(shell, "rail:/settings"));
        compare(AppRouter.location, "/settings");
    }

    function test_update_check_runs_after_the_first_frame() {
        const shell = makeShell(800, "/status");
        const check = findChild(shell, "updateCheck");
        tryVerify(() => check.answered);
    }
}
