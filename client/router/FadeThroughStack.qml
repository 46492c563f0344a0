import QtQuick
import QtQuick.Controls
import Nerova

// A navigator that holds one page and replaces it. The incoming page plays its route's
// forward transition, the outgoing one its reverse; fade-through runs over the window
// background: the old page fades out, then the new one fades in and grows into place.
StackView {
    id: stack

    readonly property int forwardMs: 280
    readonly property int reverseMs: 220
    // The transition of the page on top, which it plays in reverse when it leaves.
    property int currentTransition: PageTransition.PlatformDefault

    // Shows `component` with `properties` in place of the current page; the first page
    // appears without a transition.
    function show(component, properties, transition) {
        const immediate = depth === 0;
        replaceEnter = transition === PageTransition.FadeThrough ? fadeIn : zoomIn;
        replaceExit = currentTransition === PageTransition.FadeThrough ? fadeOut : zoomOut;
        currentTransition = transition;
        return replace(null, component, properties,
                       immediate ? StackView.Immediate : StackView.Transition);
    }

    background: Rectangle {
        color: AppTheme.colors.background
    }

    Transition {
        id: fadeIn

        SequentialAnimation {
            PropertyAction { property: "opacity"; value: 0 }
            PropertyAction { property: "scale"; value: 0.92 }
            PauseAnimation { duration: stack.forwardMs * 0.35 }
            ParallelAnimation {
                NumberAnimation {
                    property: "opacity"; to: 1
                    duration: stack.forwardMs * 0.65; easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    property: "scale"; to: 1
                    duration: stack.forwardMs * 0.65; easing.type: Easing.OutCubic
                }
            }
        }
    }

    Transition {
        id: fadeOut

        SequentialAnimation {
            ParallelAnimation {
                NumberAnimation {
                    property: "opacity"; to: 0
                    duration: stack.reverseMs * 0.65; easing.type: Easing.InCubic
                }
                NumberAnimation {
                    property: "scale"; to: 0.92
                    duration: stack.reverseMs * 0.65; easing.type: Easing.InCubic
                }
            }
            PauseAnimation { duration: stack.reverseMs * 0.35 }
        }
    }

    Transition {
        id: zoomIn

        ParallelAnimation {
            NumberAnimation {
                property: "opacity"; from: 0; to: 1
                duration: 300; easing.type: Easing.OutCubic
            }
            NumberAnimation {
                property: "scale"; from: 0.85; to: 1
                duration: 300; easing.type: Easing.OutCubic
            }
        }
    }

    Transition {
        id: zoomOut

        ParallelAnimation {
            NumberAnimation {
                property: "opacity"; to: 0
                duration: 300; easing.type: Easing.InCubic
            }
            NumberAnimation {
                property: "scale"; to: 1.05
                duration: 300; easing.type: Easing.InCubic
            }
        }
    }
}
