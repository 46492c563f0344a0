import QtQuick
import QtTest
import Nerova

// The keyboard focus ring on a real display, light and dark: an outline in the accent colour
// just outside the focused control, clearly apart from the window's background, and nothing
// there without keyboard focus. Pictures kept as focus-<theme>.png.
TestCase {
    id: tc

    name: "FocusShots"
    when: windowShown
    visible: true
    width: 600
    height: 300

    Rectangle {
        id: stage

        width: tc.width
        height: tc.height
        color: AppTheme.colors.background

        Row {
            x: 40
            y: 40
            spacing: 40

            GradientButton {
                id: mainButton

                width: 200
                label: "连接"
                pressAction: () => {}
            }

            AccentTextButton {
                id: textButton

                text: "不同意并退出"
            }
        }
    }

    function distance(a, b) {
        return Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b);
    }

    function test_ring_data() {
        return [
            { "tag": "light", "mode": 1 },  // ThemeMode::light
            { "tag": "dark", "mode": 2 }    // ThemeMode::dark
        ];
    }

    function test_ring(data) {
        AppTheme.mode = data.mode;
        wait(400);  // the colour blend ends
        for (const button of [mainButton, textButton]) {
            // Just left of the control, half way down: inside the ring's 2 px stroke.
            const at = button.mapToItem(stage, -2, button.height / 2);
            button.forceActiveFocus(Qt.TabFocusReason);
            waitForRendering(stage);
            const ringed = grabImage(stage).pixel(at.x, at.y);
            verify(distance(ringed, AppTheme.colors.secondary) < 0.1,
                   "no accent ring beside the focused " + button.text);
            verify(distance(AppTheme.colors.secondary, AppTheme.colors.background) > 0.5,
                   "the ring hardly stands out from the background");
            button.focus = false;
            stage.forceActiveFocus();
            waitForRendering(stage);
            verify(distance(grabImage(stage).pixel(at.x, at.y), AppTheme.colors.background) < 0.1,
                   "a mark stays beside " + button.text + " without focus");
        }
        mainButton.forceActiveFocus(Qt.TabFocusReason);
        waitForRendering(stage);
        let saved = false;
        stage.grabToImage(result => { saved = result.saveToFile("focus-" + data.tag + ".png"); });
        tryVerify(() => saved, 5000);
    }
}
