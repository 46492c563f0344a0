import QtQuick
import QtTest
import Nerova
import NerovaTest

// Where the splash leads, when, and that it leads anywhere only once.
TestCase {
    id: tc

    name: "Splash"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 800
    height: 600

    Component {
        id: splashComponent

        SplashPage {
            anchors.fill: parent
        }
    }

    SignalSpy {
        id: moves

        target: AppRouter
        signalName: "locationChanged"
    }

    function init() {
        TestCore.reset();
        AppRouter.go("/");
        moves.clear();
    }

    function openSplash(minMs, fallbackMs) {
        return createTemporaryObject(splashComponent, tc, {
            "minMs": minMs,
            "fallbackMs": fallbackMs
        });
    }

    // A few frames: enough for anything the splash schedules after a frame.
    function settle(item) {
        for (let i = 0; i < 3; ++i)
            waitForRendering(item);
    }

    function test_decision_data() {
        return [
            { "tag": "nothing agreed", "agreed": 0, "target": "/consent", "reconnects": 0 },
            { "tag": "agreed to a later version", "agreed": 2, "target": "/login",
              "reconnects": 0 },
            { "tag": "last profile, auto-connect", "agreed": 1, "last": "b", "auto": true,
              "profiles": ["a", "b"], "target": "/status", "reconnects": 1 },
            { "tag": "last profile, no auto-connect", "agreed": 1, "last": "b", "auto": false,
              "profiles": ["a", "b"], "target": "/status", "reconnects": 0 },
            { "tag": "last profile deleted", "agreed": 1, "last": "gone", "auto": true,
              "profiles": ["a"], "target": "/login", "reconnects": 0 },
            { "tag": "no last profile", "agreed": 1, "auto": true, "profiles": ["a"],
              "target": "/login", "reconnects": 0 },
            { "tag": "settings store fails", "agreed": 1, "repo": "fail", "target": "/login",
              "reconnects": 0 },
            { "tag": "settings fail", "agreed": 1, "settings": "fail", "target": "/login",
              "reconnects": 0 }
        ];
    }

    // Engine logins so far: a reconnection reaches the engine through the tunnel controller.
    function logins() {
        return TestCore.bridgeCalls().filter(call => call.startsWith("login ")).length;
    }

    function test_decision(data) {
        TestCore.setAgreed(data.agreed);
        TestCore.setSettings({
            "autoConnect": data.auto || false,
            "lastActiveConfigId": data.last || ""
        });
        TestCore.setProfiles((data.profiles || []).map(id => ({
            "id": id, "name": id, "serverAddr": "h:1", "username": "u", "password": "p"
        })));
        TestCore.setRepoMode(data.repo || "answer");
        TestCore.setSettingsMode(data.settings || "answer");

        const splash = openSplash(0, 4000);
        tryCompare(AppRouter, "location", data.target);
        settle(splash);
        compare(moves.count, 1);
        if (data.reconnects > 0)
            tryVerify(() => logins() === data.reconnects, 5000,
                      JSON.stringify(TestCore.bridgeCalls()));
        else
            compare(logins(), 0);
    }

    function test_minimum_time_holds_a_quick_decision() {
        const opened = Date.now();
        openSplash(400, 4000);
        tryCompare(AppRouter, "location", "/consent");
        verify(Date.now() - opened >= 400, "left after " + (Date.now() - opened) + " ms");
    }

    // The late decision would lead to the status screen and connect: it does neither.
    function test_fallback_leads_to_login_and_the_late_decision_is_ignored() {
        TestCore.setAgreed(1);
        TestCore.setSettings({ "autoConnect": true, "lastActiveConfigId": "b" });
        TestCore.setProfiles([
            { "id": "b", "name": "b", "serverAddr": "h:1", "username": "u", "password": "p" }
        ]);
        TestCore.setRepoMode("wait");
        const splash = openSplash(0, 150);
        tryCompare(AppRouter, "location", "/login");
        TestCore.setRepoMode("answer");
        settle(splash);
        compare(AppRouter.location, "/login");
        compare(moves.count, 1);
        compare(TestCore.bridgeCalls(), [], "nothing reached the engine");
    }

    // The long minimum with a quick decision: the fallback finds the splash already leaving.
    function test_fallback_after_decision_does_nothing() {
        openSplash(600, 150);
        tryCompare(AppRouter, "location", "/consent", 3000);
        compare(moves.count, 1);
    }

    function test_no_navigation_once_closed() {
        const splash = openSplash(300, 4000);
        waitForRendering(splash);
        splash.destroy();
        wait(400);
        compare(moves.count, 0);
    }
}
