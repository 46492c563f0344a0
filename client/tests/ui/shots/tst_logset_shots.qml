import QtQuick
import QtTest
import Nerova
import NerovaTest

// Pictures of the log and settings screens in the whole client, on a real display: wide and
// narrow, light and dark, the log with entries of both kinds, a long message and a filter
// applied. They are kept for people to look at; the checks only make sure something was drawn.
TestCase {
    id: tc

    name: "LogSettingsShots"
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

    function fillLog() {
        TestLog.clear();
        TestLog.write("connecting to tokyo.example.com:8443 as alice");
        TestLog.write("login ok: vip 10.8.0.6, mtu 1380, dns 1.1.1.1, 8.8.8.8");
        TestLog.write("tunnel up on nerova0");
        TestLog.write("no datagram from the server for 31 s; logging in again (attempt 2, next in 4 s)", true);
        TestLog.write("password=hunter2 was rejected", true);
        TestLog.write("一条很长的中文日志，用来看看换行是否正确：服务器返回认证失败，请检查用户名和密码后再试一次。");
        TestLog.write("tunnel up on nerova0");
    }

    function test_screens_data() {
        const shots = [];
        for (const theme of ["light", "dark"]) {
            for (const size of [{ name: "wide", width: 1200 }, { name: "narrow", width: 420 }]) {
                shots.push({ tag: "log-" + size.name + "-" + theme, theme: theme,
                             width: size.width, at: "/log" });
                shots.push({ tag: "settings-" + size.name + "-" + theme, theme: theme,
                             width: size.width, at: "/settings" });
            }
        }
        shots.push({ tag: "log-filtered-narrow-dark", theme: "dark", width: 420, at: "/log",
                     levels: ["warn"], search: true });
        return shots;
    }

    function test_screens(data) {
        TestCore.reset();
        TestCore.setAgreed(1);
        TestCore.setSettings({ "themeMode": data.theme });
        fillLog();

        tc.Window.window.width = data.width;
        tc.Window.window.height = 800;
        stage.width = data.width;
        stage.height = 800;
        AppRouter.go(data.at);
        const app = createTemporaryObject(appComponent, stage);
        tryCompare(AppTheme, "dark", data.theme === "dark");
        wait(900);  // page transition and theme animation end
        if (data.levels) {
            const page = findChild(app, "logPage");
            page.controller.levels = data.levels;
            page.searchShown = true;
        }
        waitForRendering(app);
        shoot("logset-" + data.tag + ".png");
        AppRouter.go("/");
    }
}
