import QtQuick
import QtQuick.Templates as T
import Nerova

// A switch with a white thumb; the track is in the primary colour when on and outlined when
// off. Built on the check box, which assistive technology reads as one (the toolkit's switch
// calls itself a button).
T.CheckBox {
    id: control

    implicitWidth: indicator.width + leftPadding + rightPadding
    implicitHeight: indicator.height + topPadding + bottomPadding
    padding: 4

    indicator: Rectangle {
        x: control.leftPadding
        y: (control.height - height) / 2
        width: 48
        height: 28
        radius: height / 2
        color: control.checked ? AppTheme.colors.primary : AppTheme.colors.surfaceContainerHighest
        border.width: control.checked ? 0 : 1
        border.color: AppTheme.colors.outline
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            x: control.checked ? parent.width - width - 4 : 4
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            radius: 10
            color: "white"

            Behavior on x {
                NumberAnimation {
                    duration: 120
                }
            }
        }
    }
}
