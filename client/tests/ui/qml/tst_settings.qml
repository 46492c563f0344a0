import QtQuick
import QtTest
import Nerova
import NerovaTest

// The settings screen against the real settings store: its bodies while loading, after a
// failure and with settings; switches and theme segments that save and show what was read
// back; the links.
TestCase {
    id: tc

    name: "Settings"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 800
    height: 600

    Component {
        id: settingsComponent

        SettingsPage {
            anchors.fill: parent
        }
    }

    Component {
        id: appComponent

        NerovaApp {}
    }

    function init() {
        TestCore.reset();
    }

    function openSettings(properties) {
        const page = createTemporaryObject(settingsComponent, tc, properties || {});
        waitForRendering(page);
        return page;
    }

    function shown(page, name) {
        const item = findChild(page, name);
        return item !== null && item.visible;
    }

    function test_loading_shows_the_ring_and_the_header_data() {
        return [{ tag: "wide", wide: true, header: "topBar" },
                { tag: "narrow", wide: false, header: "pageHeader" }];
    }

    function test_loading_shows_the_ring_and_the_header(data) {
        TestCore.setSettingsMode("wait");
        const page = openSettings({ "wide": data.wide });
        verify(shown(page, "loading"));
        verify(shown(page, data.header));
        verify(!shown(page, "content"));
        TestCore.setSettingsMode("answer");
        tryVerify(() => shown(page, "content"));
        verify(!shown(page, "loading"));
    }

    function test_failed_load_shows_its_text_and_no_controls() {
        TestCore.setSettingsMode("fail");
        const page = openSettings();
        tryVerify(() => shown(page, "failure"));
        verify(findChild(page, "failure").text.length > 0);
        verify(!shown(page, "content"));
        verify(!shown(page, "defaultEncrypted"));
        verify(!shown(page, "theme:light"));
    }

    function test_switches_show_the_value_read_back_data() {
        return [{ tag: "default encryption", name: "defaultEncrypted", initial: true },
                { tag: "auto-connect", name: "autoConnect", initial: false },
                { tag: "start minimised", name: "startMinimized", initial: false }];
    }

    // A tap leaves the switch as it is until the saved record has been read again; then it
    // shows the new value, also on a screen opened afresh.
    function test_switches_show_the_value_read_back(data) {
        const page = openSettings();
        const toggle = findChild(page, data.name);
        tryVerify(() => toggle.visible);
        compare(toggle.checked, data.initial);
        mouseClick(toggle);
        compare(toggle.checked, data.initial, "unchanged before the store is read again");
        tryCompare(toggle, "checked", !data.initial);

        const again = openSettings();
        tryVerify(() => shown(again, data.name));
        compare(findChild(again, data.name).checked, !data.initial);
    }

    function test_two_quick_changes_both_survive() {
        const page = openSettings();
        tryVerify(() => shown(page, "autoConnect"));
        mouseClick(findChild(page, "defaultEncrypted"));
        mouseClick(findChild(page, "autoConnect"));
        tryCompare(findChild(page, "autoConnect"), "checked", true);
        tryCompare(findChild(page, "defaultEncrypted"), "checked", false);
    }

    function test_theme_segments_switch_the_palette_data() {
        return [{ tag: "light", mode: "light", dark: false },
                { tag: "dark", mode: "dark", dark: true }];
    }

    function test_theme_segments_switch_the_palette(data) {
        TestCore.setSettings({ "themeMode": data.dark ? "light" : "dark" });
        AppRouter.go("/settings");
        const app = createTemporaryObject(appComponent, tc);
        tryCompare(AppTheme, "dark", !data.dark);
        const segment = findChild(app, "theme:" + data.mode);
        tryVerify(() => segment && segment.visible);
        mouseClick(segment);
        tryCompare(AppTheme, "dark", data.dark);
        tryVerify(() => segment.current);
        AppRouter.go("/");
    }

    // "系统" hands the choice to the system's own preference.
    function test_system_segment_follows_the_system() {
        TestCore.setSettings({ "themeMode": "light" });
        AppRouter.go("/settings");
        const app = createTemporaryObject(appComponent, tc);
        const segment = findChild(app, "theme:system");
        tryVerify(() => segment && segment.visible);
        mouseClick(segment);
        tryVerify(() => segment.current);
        tryCompare(AppTheme, "mode", 0);  // ThemeMode::system
        AppRouter.go("/");
    }

    function test_tapping_the_current_segment_changes_nothing() {
        TestCore.setSettings({ "themeMode": "light" });
        const page = openSettings();
        const segment = findChild(page, "theme:light");
        tryVerify(() => segment.visible && segment.current);
        mouseClick(segment);
        wait(50);
        verify(segment.current);
        verify(!findChild(page, "theme:dark").current);
    }
}
