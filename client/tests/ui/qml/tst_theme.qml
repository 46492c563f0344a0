import QtQuick
import QtTest
import Nerova
import NerovaTest

// The theme follows the settings: dark until they arrive and when they fail, no dark flash
// while they are read again, and a blended change rather than a jump.
TestCase {
    id: tc

    name: "Theme"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 800
    height: 600

    readonly property color darkBackground: "#0a0e14"
    readonly property color lightBackground: "#f4f6fa"

    Component {
        id: appComponent

        NerovaApp {}
    }

    function init() {
        TestCore.reset();
    }

    function showsDark() {
        return AppTheme.dark && Qt.colorEqual(AppTheme.colors.background, darkBackground);
    }

    function showsLight() {
        return !AppTheme.dark && Qt.colorEqual(AppTheme.colors.background, lightBackground);
    }

    function startApp() {
        const app = createTemporaryObject(appComponent, tc);
        waitForRendering(app);
        return app;
    }

    function test_dark_while_settings_load() {
        TestCore.setSettings({ "themeMode": "light" });
        TestCore.setSettingsMode("wait");
        startApp();
        verify(showsDark());
        TestCore.setSettingsMode("answer");
        tryVerify(showsLight);
    }

    function test_dark_when_settings_fail() {
        TestCore.setSettings({ "themeMode": "light" });
        startApp();
        tryVerify(showsLight);
        TestCore.setSettingsMode("fail");
        TestCore.reloadSettings();
        tryVerify(showsDark);
    }

    function test_loaded_mode_and_no_dark_flash_on_reload() {
        TestCore.setSettings({ "themeMode": "light" });
        startApp();
        tryVerify(showsLight);

        TestCore.setSettingsMode("wait");
        TestCore.reloadSettings();
        waitForRendering(tc);
        verify(showsLight(), "the last mode stays while the settings load again");

        TestCore.setSettings({ "themeMode": "dark" });
        TestCore.setSettingsMode("answer");
        tryVerify(showsDark);
    }

    function test_change_is_blended() {
        TestCore.setSettings({ "themeMode": "light" });
        startApp();
        tryVerify(showsLight);

        const seen = [];
        const record = () => seen.push(AppTheme.colors.background.toString());
        AppTheme.colorsChanged.connect(record);
        TestCore.setSettings({ "themeMode": "dark" });
        TestCore.reloadSettings();
        tryVerify(showsDark);
        AppTheme.colorsChanged.disconnect(record);

        compare(AppTheme.changeDuration, 200);
        verify(seen.length > 2, "intermediate colours: " + seen.length);
        verify(seen.some(c => !Qt.colorEqual(c, darkBackground)
                              && !Qt.colorEqual(c, lightBackground)));
    }

    TextMetrics {
        id: metrics

        font: AppTheme.mono(14).font
    }

    function test_mono_digits_do_not_shift() {
        metrics.text = "00:00:00";
        const width = metrics.advanceWidth;
        for (const text of ["11:11:11", "12:34:56", "99:59:59"]) {
            metrics.text = text;
            compare(metrics.advanceWidth, width, text);
        }
    }
}
