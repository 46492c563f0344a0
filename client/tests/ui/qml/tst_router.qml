import QtQuick
import QtTest
import Nerova
import NerovaTest

// Every route can be reached; the shell lives while the user stays among its routes.
TestCase {
    id: tc

    name: "Router"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 800
    height: 600

    Component {
        id: viewComponent

        RouterView {
            anchors.fill: parent
        }
    }

    property var view: null

    function init() {
        TestCore.reset();
        // The splash would move on by itself; keep it deciding.
        TestCore.setRepoMode("wait");
        AppRouter.go("/login");
        view = createTemporaryObject(viewComponent, tc);
        waitForRendering(view);
    }

    function settle() {
        tryVerify(() => !view.busy && (!view.currentItem.navigator || !view.currentItem.navigator.busy));
    }

    function shownPage() {
        const top = view.currentItem;
        return top.navigator ? top.navigator.currentItem : top;
    }

    function test_every_route_shows_its_page_data() {
        return [
            { "tag": "/", "title": undefined, "type": "SplashPage" },
            { "tag": "/consent", "type": "ConsentPage" },
            { "tag": "/login", "type": "LoginPage" },
            { "tag": "/status", "type": "StatusPage", "shell": true },
            { "tag": "/config", "type": "ConfigListPage", "shell": true },
            { "tag": "/config/new", "type": "AddConfigPage", "shell": true, "id": "" },
            { "tag": "/config/edit/k9", "type": "AddConfigPage", "shell": true, "id": "k9" },
            { "tag": "/settings", "title": "设置", "shell": true },
            { "tag": "/log", "title": "日志", "shell": true },
            { "tag": "/missing", "location": "/missing" }
        ];
    }

    function test_every_route_shows_its_page(data) {
        AppRouter.go(data.tag);
        settle();
        const page = shownPage();
        compare(view.depth, 1);
        compare(!!view.currentItem.navigator, !!data.shell);
        if (data.title)
            compare(page.title, data.title);
        if (data.type)
            verify(String(page).startsWith(data.type), String(page));
        if (data.id !== undefined)
            compare(page.configId, data.id);
        if (data.location)
            compare(page.location, data.location);
        if (data.shell) {
            compare(view.currentItem.location, data.tag);
            compare(view.currentItem.navigator.depth, 1);
        }
    }

    function test_shell_stays_among_shell_routes_and_is_rebuilt_after_leaving() {
        AppRouter.go("/status");
        settle();
        const shell = view.currentItem;
        AppRouter.go("/log");
        settle();
        compare(view.currentItem, shell);
        compare(shownPage().title, "日志");

        AppRouter.go("/login");
        settle();
        AppRouter.go("/status");
        settle();
        verify(view.currentItem !== shell);
    }

    function test_tapping_the_active_item_keeps_the_page() {
        AppRouter.go("/config/edit/k9");
        settle();
        const page = shownPage();
        mouseClick(findChild(view.currentItem, "rail:/config"));
        settle();
        compare(AppRouter.location, "/config/edit/k9");
        compare(shownPage(), page);
        compare(view.currentItem.navigator.depth, 1);
    }
}
