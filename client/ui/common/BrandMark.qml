import QtQuick

// The brand image, scaled to size × size and clipped to a rounded square.
Item {
    id: mark

    property real size: 42
    property real radius: 7

    readonly property url source: "qrc:/assets/logo/app_mark.png"

    width: size
    height: size

    Canvas {
        id: canvas

        anchors.fill: parent
        renderTarget: Canvas.Image
        Component.onCompleted: loadImage(mark.source)
        onImageLoaded: requestPaint()
        onWidthChanged: requestPaint()

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            if (!isImageLoaded(mark.source))
                return;
            const r = Math.min(mark.radius, width / 2);
            ctx.beginPath();
            ctx.roundedRect(0, 0, width, height, r, r);
            ctx.clip();
            ctx.drawImage(mark.source, 0, 0, width, height);
        }
    }
}
