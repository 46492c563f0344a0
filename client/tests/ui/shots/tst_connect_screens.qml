import QtQuick
import QtTest
import Nerova
import NerovaTest

// Pictures of the login and status screens, narrow and wide, light and dark, with the tunnel
// down and running, written to the working folder for people to look at. Run on a real
// display: the offscreen platform leaves the controls' backgrounds out.
TestCase {
    id: tc

    name: "ConnectScreensShots"
    when: windowShown
    visible: true
    width: 1000
    height: 820

    readonly property var sizes: [{ "tag": "narrow", "width": 400, "height": 820 },
                                  { "tag": "wide", "width": 1000, "height": 820 }]
    // ThemeMode values: 1 light, 2 dark.
    readonly property var themes: [{ "tag": "light", "mode": 1 }, { "tag": "dark", "mode": 2 }]

    Component {
        id: loginComponent

        LoginPage {}
    }

    Component {
        id: statusComponent

        StatusPage {}
    }

    function initTestCase() {
        TestCore.reset();
        TestCore.setProfiles([
            { "id": "a", "name": "香港-金融专线", "username": "amy", "password": "pw-a",
              "interfaceName": "nerova0" },
            { "id": "b", "name": "美国-直播运营", "username": "bob", "password": "pw-b" }
        ]);
    }

    // `prepare` runs on each page before its picture is taken.
    function shoot(component, prefix, tunnel, prepare) {
        for (const theme of themes) {
            AppTheme.mode = theme.mode;
            for (const size of sizes) {
                tc.width = size.width;
                tc.height = size.height;
                const page = createTemporaryObject(component, tc,
                                                   { "width": size.width, "height": size.height });
                waitForRendering(page);
                if (prepare)
                    prepare(page);
                wait(400);  // the prefill and the theme's colour change end
                const name = prefix + "-" + size.tag + "-" + theme.tag + "-" + tunnel + ".png";
                grabImage(page).save(name);
                page.destroy();
            }
        }
    }

    function test_1_down() {
        shoot(loginComponent, "login", "down");
        shoot(statusComponent, "status", "down");
    }

    function test_2_running() {
        TestCore.setBridge({ "state": 3, "rxBytes": 0, "txBytes": 0 });
        TestCore.connectTunnel("a", "pw-a");
        tryVerify(() => TestCore.tunnel.state === 3);
        // A few seconds of traffic that rises and falls, for the bars.
        const rx = [120000, 380000, 260000, 900000, 640000, 1500000, 1100000, 1900000];
        let rxTotal = 0, txTotal = 0;
        for (let i = 0; i < rx.length; ++i) {
            rxTotal += rx[i];
            txTotal += rx[(i + 3) % rx.length] / 4;
            TestCore.setBridge({ "rxBytes": rxTotal, "txBytes": txTotal });
            const before = TestCore.tunnel.stats.rxHistory.length;
            tryVerify(() => TestCore.tunnel.stats.rxHistory.length > before, 3000);
        }
        shoot(loginComponent, "login", "running");
        shoot(statusComponent, "status", "running");
        // Another node chosen: the pulsing switch button.
        shoot(statusComponent, "status", "switch",
              page => findChild(page, "statusController").choose("b"));
    }
}
