import QtQuick
import Nerova

// Shows the page of the router's location. The shell routes share one shell with its own
// nested navigator; the shell stays while the user moves between them and is rebuilt after
// leaving them.
FadeThroughStack {
    id: view

    readonly property var pages: ({
        "SplashPage": splashPage,
        "ConsentPage": consentPage,
        "LoginPage": loginPage,
        "StatusPage": statusPage,
        "ConfigListPage": configListPage,
        "AddConfigPage": addConfigPage,
        "SettingsPage": settingsPage,
        "LogPage": logPage
    })

    function _showRoute(route) {
        if (!route.matched) {
            show(unknownPage, { "location": route.location }, PageTransition.PlatformDefault);
            return;
        }
        const page = pages[route.screen];
        const properties = route.screen === "AddConfigPage" ? { "configId": route.id } : {};
        if (!route.inShell) {
            show(page, properties, route.transition);
            return;
        }
        let shell = currentItem && currentItem.navigator ? currentItem : null;
        if (!shell)
            shell = show(shellPage, {}, route.transition);
        shell.location = route.location;
        shell.navigator.show(page, properties, route.transition);
    }

    Component.onCompleted: _showRoute(AppRouter.route)

    Connections {
        target: AppRouter

        function onLocationChanged() {
            view._showRoute(AppRouter.route);
        }
    }

    Component {
        id: shellPage

        AppShell {
            property alias navigator: nested

            child: FadeThroughStack {
                id: nested
            }
        }
    }

    Component { id: splashPage; SplashPage {} }
    Component { id: consentPage; ConsentPage {} }
    Component { id: loginPage; LoginPage {} }
    Component { id: statusPage; StatusPage {} }
    Component { id: configListPage; ConfigListPage {} }
    Component { id: addConfigPage; AddConfigPage {} }
    Component { id: settingsPage; SettingsPage {} }
    Component { id: logPage; LogPage {} }
    Component { id: unknownPage; UnknownRoutePage {} }
}
