import QtQuick
import Nerova

// Shows the page of the router's location. The shell routes share one shell with its own
// nested navigator; the shell stays while the user moves between them and is rebuilt after
// leaving them.
FadeThroughStack {
    id: view

    // Each route names its page's file and the properties its path parameters fill.
    function _showRoute(route) {
        if (!route.matched) {
            show(unknownPage, { "location": route.location }, PageTransition.PlatformDefault);
            return;
        }
        if (!route.inShell) {
            show(route.page, route.properties, route.transition);
            return;
        }
        let shell = currentItem && currentItem.navigator ? currentItem : null;
        if (!shell)
            shell = show(shellPage, {}, route.transition);
        shell.location = route.location;
        shell.navigator.show(route.page, route.properties, route.transition);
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

    Component { id: unknownPage; UnknownRoutePage {} }
}
