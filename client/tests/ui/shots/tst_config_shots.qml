import QtQuick
import QtTest
import Nerova
import NerovaTest

// Pictures of the configuration screens in the whole client, on a real display: both list
// layouts and the form, light and dark, with a few profiles, one of them connected. They
// are kept beside the smoke test's pictures for people to look at; the checks here only
// make sure something was drawn.
TestCase {
    id: tc

    name: "ConfigShots"
    when: windowShown
    visible: true
    width: 1200
    height: 800

    Component {
        id: appComponent

        NerovaApp {}
    }

    Item {
        id: stage

        width: tc.width
        height: tc.height
    }

    function shoot(file) {
        let saved = false;
        stage.grabToImage(result => { saved = result.saveToFile(file); });
        tryVerify(() => saved, 5000, "could not save " + file);
    }

    function near(a, b) {
        return Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b) < 0.1;
    }

    function test_screens_data() {
        const shots = [];
        for (const theme of ["light", "dark"]) {
            shots.push({ tag: "list-wide-" + theme, theme: theme, width: 1200, at: "/config" });
            shots.push({ tag: "list-narrow-" + theme, theme: theme, width: 820, at: "/config" });
            shots.push({ tag: "list-phone-" + theme, theme: theme, width: 480, at: "/config" });
            shots.push({ tag: "form-edit-" + theme, theme: theme, width: 820, at: "/config/edit/tokyo" });
        }
        return shots;
    }

    function test_screens(data) {
        TestCore.reset();
        TestCore.setAgreed(1);
        TestCore.setSettings({ "themeMode": data.theme });
        TestCore.setProfiles([
            { "id": "tokyo", "name": "日本-东京 BGP", "serverAddr": "tokyo.example.com:8443",
              "mtu": 1380 },
            { "id": "la", "name": "美国-直播运营", "serverAddr": "la.example.com:443" },
            { "id": "v6", "name": "ipv6 lab", "serverAddr": "[2001:db8::7]:51820" },
            { "id": "long", "name": "新加坡-企业办公-超长的名字用来看看省略号是不是在正确的位置出现",
              "serverAddr": "sg.example.com:443" },
            { "id": "blank", "name": "", "serverAddr": "blank.example.com:443" }
        ]);
        TestCore.connectTunnel("la", "pw");
        tryCompare(TestCore.tunnel, "activeId", "la");

        tc.Window.window.width = data.width;
        tc.Window.window.height = 800;
        stage.width = data.width;
        stage.height = 800;
        AppRouter.go(data.at);
        const app = createTemporaryObject(appComponent, stage);
        tryCompare(AppTheme, "dark", data.theme === "dark");
        wait(900);  // page transition and theme animation end
        waitForRendering(app);
        shoot("config-" + data.tag + ".png");
        if (data.tag.startsWith("list-wide")) {
            // The connected profile, second in the node column, carries the accent bar
            // (rail 84 + divider, header 52 + divider, rows 62 high).
            verify(near(grabImage(stage).pixel(86, 53 + 62 + 31), AppTheme.colors.secondary),
                   "no accent bar on the connected profile's row");
        }
        AppRouter.go("/");
    }
}
