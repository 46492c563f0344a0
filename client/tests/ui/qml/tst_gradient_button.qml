import QtQuick
import QtTest
import Nerova

// The main action button: enabled only with an action and not busy.
TestCase {
    id: tc

    name: "GradientButton"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 400
    height: 200

    Component {
        id: buttonComponent

        GradientButton {
            width: 300
            label: "连接"
            iconName: "check"
        }
    }

    function test_states_data() {
        return [
            { "tag": "with an action", "action": true, "busy": false, "enabled": true },
            { "tag": "without an action", "action": false, "busy": false, "enabled": false },
            { "tag": "busy", "action": true, "busy": true, "enabled": false },
            { "tag": "busy without an action", "action": false, "busy": true, "enabled": false }
        ];
    }

    function test_states(data) {
        let taps = 0;
        const button = createTemporaryObject(buttonComponent, tc, {
            "busy": data.busy,
            "pressAction": data.action ? () => taps++ : null
        });
        waitForRendering(button);

        compare(button.height, 50);
        compare(button.opacity, data.enabled ? 1 : 0.5);
        compare(findChild(button, "busyRing").visible, data.busy);
        compare(findChild(button, "buttonLabel").visible, !data.busy);
        compare(findChild(button, "buttonIcon").visible, !data.busy);

        mouseClick(button);
        compare(taps, data.enabled ? 1 : 0);
    }

    function test_no_icon_without_a_name() {
        const button = createTemporaryObject(buttonComponent, tc, { "iconName": "" });
        compare(findChild(button, "buttonIcon").visible, false);
        compare(findChild(button, "buttonLabel").visible, true);
    }
}
