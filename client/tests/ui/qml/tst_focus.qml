import QtQuick
import QtTest
import Nerova
import NerovaTest

// A tap outside the focused field ends text entry; a tap inside keeps it.
TestCase {
    id: tc

    name: "FocusRelease"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 800
    height: 600

    Component {
        id: appComponent

        NerovaApp {}
    }

    Component {
        id: fieldComponent

        AppTextField {
            x: 100
            y: 100
            width: 200
        }
    }

    function test_tap_outside_releases_focus() {
        TestCore.reset();
        TestCore.setRepoMode("wait");
        const app = createTemporaryObject(appComponent, tc);
        const field = createTemporaryObject(fieldComponent, app);
        waitForRendering(app);

        mouseClick(field);
        verify(field.activeFocus);
        mouseClick(field, 20, field.height / 2);
        verify(field.activeFocus, "a tap inside keeps the focus");
        mouseClick(app, 600, 500);
        verify(!field.activeFocus, "a tap on an empty area ends text entry");
    }
}
