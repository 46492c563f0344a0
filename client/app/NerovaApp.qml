import QtQuick
import QtQuick.Controls.Material
import Nerova

// The root view: the theme from the settings, the routed pages, transient messages, and a
// tap anywhere outside the focused field ending text entry.
Item {
    id: app

    // The application's title, from the UI hints.
    readonly property string title: Hints.brandName

    anchors.fill: parent
    focus: true

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.colors.primary
    Material.accent: AppTheme.colors.secondary
    Material.background: AppTheme.colors.background
    Material.foreground: AppTheme.colors.onSurface

    Binding {
        target: AppTheme
        property: "mode"
        value: ClientScope.themeMode
    }

    RouterView {
        anchors.fill: parent
    }

    ToastHost {}

    // Sees every tap, even one a control takes; a tap inside the focused item keeps it.
    TapHandler {
        onTapped: eventPoint => {
            const focused = app.Window.activeFocusItem;
            if (!focused || focused === app)
                return;
            const p = focused.mapFromItem(null, eventPoint.scenePosition);
            if (!focused.contains(p))
                app.forceActiveFocus();
        }
    }
}
