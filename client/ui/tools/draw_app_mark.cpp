// Draws the brand mark: a stylised "N" whose strokes run from blue to cyan over a deep navy
// field, with an orange node where the tunnel leaves. Writes the PNG and the Windows icon.
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

constexpr int kSize = 512;

QImage draw() {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient field(0, 0, kSize, kSize);
    field.setColorAt(0, QColor(0x10, 0x24, 0x46));
    field.setColorAt(1, QColor(0x06, 0x10, 0x1E));
    p.fillRect(image.rect(), field);

    // Faint rings: the overlay network around the node.
    const QPointF node(372, 140);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        p.setPen(QPen(QColor(0x22, 0xD3, 0xEE, 46 - i * 12), 6));
        p.drawEllipse(node, 70.0 * i, 70.0 * i);
    }

    QLinearGradient stroke(140, 400, 372, 112);
    stroke.setColorAt(0, QColor(0x3B, 0x82, 0xF6));
    stroke.setColorAt(1, QColor(0x22, 0xD3, 0xEE));
    QPainterPath n;
    n.moveTo(140, 380);
    n.lineTo(140, 132);
    n.lineTo(372, 380);
    n.lineTo(372, 180);
    p.setPen(QPen(QBrush(stroke), 58, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(n);

    QRadialGradient glow(node, 64);
    glow.setColorAt(0, QColor(0xFF, 0x7A, 0x1A, 140));
    glow.setColorAt(1, QColor(0xFF, 0x7A, 0x1A, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(node, 64, 64);
    p.setBrush(QColor(0xFF, 0x7A, 0x1A));
    p.drawEllipse(node, 30, 30);
    p.setBrush(QColor(0xFF, 0xF1, 0xE6));
    p.drawEllipse(node, 11, 11);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_app_mark <out.png> <out.ico>\n");
        return 2;
    }
    const QImage mark = draw();
    if (!mark.save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
    QImageWriter icon(QString::fromLocal8Bit(argv[2]), "ico");
    if (!icon.write(mark.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation))) {
        return 1;
    }
    return 0;
}
