import QtQuick
import QtTest
import Nerova
import NerovaTest

// The login screen over the real core with a scripted engine: the main button follows the
// tunnel, the connect checks run in order, stored credentials fill only empty fields, picking
// a server replaces both, and a connect either opens the status screen or shows its error;
// a credential store that cannot keep the password does not stop it.
TestCase {
    id: tc

    name: "Login"
    when: windowShown
    visible: true
    width: 480
    height: 900

    readonly property var amy: ({ "id": "a", "name": "alpha", "username": "amy", "password": "pw-a" })
    readonly property var bob: ({ "id": "b", "name": "beta", "username": "bob" })

    Component {
        id: loginComponent

        LoginPage {
            anchors.fill: parent
        }
    }

    function init() {
        TestCore.reset();
        AppRouter.go("/login");
    }

    function openLogin() {
        const page = createTemporaryObject(loginComponent, tc);
        waitForRendering(page);
        return page;
    }

    function child(page, name) {
        const found = findChild(page, name);
        verify(found, name);
        return found;
    }

    function type(field, text) {
        field.forceActiveFocus();
        field.selectAll();
        if (text === "")
            keyClick(Qt.Key_Delete);
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i]);
    }

    // Waits for the prefill that follows the first frame.
    function settle(page) {
        waitForRendering(page);
        wait(50);
    }

    function test_button_follows_the_tunnel() {
        TestCore.setProfiles([amy]);
        const page = openLogin();
        const button = child(page, "mainButton");
        tryCompare(button, "label", "连接");
        compare(button.enabled, true);
        compare(button.iconName, "forward");

        TestCore.holdBridge("login");
        TestCore.connectTunnel("a", "pw-a");
        tryCompare(button, "label", "正在登录...");
        compare(button.busy, true);
        compare(button.enabled, false);
        TestCore.setBridge({ "state": 3 });
        TestCore.releaseBridge();
        tryCompare(button, "label", "断开连接");
        compare(button.iconName, "power");
        compare(button.enabled, true);

        // The engine starts a logout by itself: the next tick shows it.
        TestCore.setBridge({ "state": 4 });
        tryCompare(button, "label", "断开中...", 3000);
        compare(button.enabled, false);

        TestCore.setBridge({ "state": 3 });
        tryCompare(button, "label", "断开连接", 3000);
        mouseClick(button);
        tryVerify(() => TestCore.tunnel.state === 0);  // loggedOut
        verify(TestCore.bridgeCalls().indexOf("logout") >= 0);
        tryCompare(button, "label", "连接");
    }

    function test_no_profiles_offers_to_add_one() {
        const page = openLogin();
        const button = child(page, "mainButton");
        compare(button.label, "连接");
        compare(button.enabled, false);
        const empty = child(page, "emptyServer");
        verify(empty.visible);
        compare(empty.text, "还没有服务器 · 点右侧添加");
        verify(!child(page, "serverPicker").visible);
        mouseClick(empty);
        compare(AppRouter.location, "/config");
        AppRouter.go("/login");
        mouseClick(child(page, "addServer"));
        compare(AppRouter.location, "/config");
    }

    function test_checks_run_in_order_data() {
        return [
            { tag: "blank user", profiles: [bob], user: "   ", pwd: "", untick: true,
              error: "请输入用户名" },
            { tag: "no password", profiles: [bob], user: "bob", pwd: "", untick: true,
              error: "请输入密码" },
            { tag: "agreement last", profiles: [bob], user: "bob", pwd: "pw", untick: true,
              error: "请先勾选同意《隐私政策》和《服务条款与条件》" }
        ];
    }

    function test_checks_run_in_order(data) {
        TestCore.setProfiles(data.profiles);
        const page = openLogin();
        settle(page);
        type(child(page, "userField"), data.user);
        type(child(page, "passwordField"), data.pwd);
        if (data.untick)
            mouseClick(child(page, "agreeBox"));
        // Enter in the password field presses the main button.
        child(page, "passwordField").forceActiveFocus();
        keyClick(Qt.Key_Return);
        tryCompare(child(page, "errorText"), "text", data.error);
        verify(child(page, "errorRow").visible);
        compare(TestCore.bridgeCalls().filter(c => c.startsWith("init")).length, 0);
    }

    function test_prefill_fills_only_empty_fields() {
        TestCore.setProfiles([amy]);
        let page = openLogin();
        tryCompare(child(page, "userField"), "text", "amy");
        tryCompare(child(page, "passwordField"), "text", "pw-a");

        // A user name typed and a password cleared survive leaving; the store refills only
        // the empty password.
        type(child(page, "userField"), "carol");
        type(child(page, "passwordField"), "");
        page.destroy();
        page = openLogin();
        settle(page);
        compare(child(page, "userField").text, "carol");
        tryCompare(child(page, "passwordField"), "text", "pw-a");
    }

    function test_picking_a_server_replaces_both_fields() {
        TestCore.setProfiles([amy, bob]);
        const page = openLogin();
        tryCompare(child(page, "userField"), "text", "amy");
        type(child(page, "userField"), "typed");
        mouseClick(child(page, "serverPicker"));
        const menu = child(page, "serverMenu");
        tryCompare(menu, "opened", true);
        const item = findChild(menu.contentItem, "server_b");
        verify(item);
        compare(item.height, 48);
        mouseClick(item);
        tryCompare(child(page, "serverName"), "text", "beta");
        tryCompare(child(page, "userField"), "text", "bob");
        // Bob has no stored password: the field is emptied.
        compare(child(page, "passwordField").text, "");
        compare(menu.opened, false);
    }

    function test_connect_opens_the_status_screen() {
        TestCore.setProfiles([amy, bob]);
        const page = openLogin();
        tryCompare(child(page, "userField"), "text", "amy");
        // Set only now: an engine that runs already would be adopted when the page opens.
        TestCore.setBridge({ "state": 3 });
        type(child(page, "userField"), "  amy2 ");
        type(child(page, "passwordField"), " secret ");
        mouseClick(child(page, "mainButton"));
        tryCompare(AppRouter, "location", "/status");
        // The user name is trimmed where it is stored and used; the password is as typed.
        verify(TestCore.bridgeCalls().indexOf("login amy2| secret |1420") >= 0,
               TestCore.bridgeCalls().join(", "));
        compare(TestCore.storedProfiles()[0].username, "amy2");
        compare(TestCore.storedPassword("a"), " secret ");
        compare(TestCore.tunnel.activeId, "a");
    }

    // Without a working credential store the login still goes ahead with the typed password;
    // the user is told that it was not kept.
    function test_connect_with_or_without_the_credential_store_data() {
        return [
            { tag: "store works", failing: false, kept: " secret ", toast: "" },
            { tag: "store down", failing: true, kept: "", toast: "密码未保存，下次登录需重新输入" },
        ];
    }

    function test_connect_with_or_without_the_credential_store(data) {
        TestCore.setProfiles([bob]);
        const page = openLogin();
        tryCompare(child(page, "userField"), "text", "bob");
        TestCore.setBridge({ "state": 3 });
        TestCore.setCredentialsFailing(data.failing);
        type(child(page, "passwordField"), " secret ");
        Toasts.show("");
        mouseClick(child(page, "mainButton"));
        tryCompare(AppRouter, "location", "/status");
        verify(TestCore.bridgeCalls().indexOf("login bob| secret |1420") >= 0,
               TestCore.bridgeCalls().join(", "));
        compare(TestCore.tunnel.activeId, "b");
        compare(TestCore.storedPassword("b"), data.kept);
        compare(Toasts.text, data.toast);
    }

    function test_refused_connect_shows_the_error() {
        TestCore.setProfiles([amy]);
        TestCore.setBridge({ "loginResult": -1, "lastError": "auth: InvPass" });
        const page = openLogin();
        tryCompare(child(page, "passwordField"), "text", "pw-a");
        mouseClick(child(page, "mainButton"));
        tryCompare(child(page, "errorText"), "text", "密码错误，请重新输入");
        compare(AppRouter.location, "/login");
        mouseClick(child(page, "logLink"));
        compare(AppRouter.location, "/log");
    }

    function test_eye_toggles_the_mask() {
        const page = openLogin();
        const field = child(page, "passwordField");
        compare(field.echoMode, TextInput.Password);
        compare(field.passwordCharacter, "•");
        const eye = child(page, "eyeButton");
        compare(eye.Accessible.name, "显示密码");
        mouseClick(eye);
        compare(field.echoMode, TextInput.Normal);
        compare(eye.Accessible.name, "隐藏密码");
    }

    function test_agreement_text_toggles_the_box() {
        const page = openLogin();
        const box = child(page, "agreeBox");
        compare(box.checked, true);
        const text = child(page, "agreeText");
        // "我已阅读并同意" is plain text at the start of the line.
        mouseClick(text, 10, text.height / 2);
        compare(box.checked, false);
        mouseClick(box);
        compare(box.checked, true);
    }

    function test_version_line() {
        const page = openLogin();
        verify(/^v/.test(child(page, "versionLine").text));
    }
}
