/*
 * Paints a blurred rounded rectangle as a glow. Every property or size change schedules a repaint,
 * which draws the sharp shape into an off-screen image at device resolution, blurs it with
 * repeated box averages and draws the result over the item. The item must be larger than the
 * glowing box by reach() on each side, because the shape is inset by that margin.
 */
#include "ui/pages/status/soft_glow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace {

// One pass of a running box average of radius r along a line of n pixels, `step` apart.
void boxLine(QRgb* line, int n, int step, int r, std::vector<QRgb>& scratch) {
    // The averages overwrite the line in place, so the source pixels are read from a copy.
    scratch.resize(n);
    for (int i = 0; i < n; ++i) scratch[i] = line[i * step];
    int sum[4] = {0, 0, 0, 0};
    auto add = [&](int i, int sign) {
        // Pixels beyond the ends add nothing, yet the sum is still divided by the full width, so
        // colour fades out towards the edges.
        if (i < 0 || i >= n) return;
        const QRgb p = scratch[i];
        sum[0] += sign * qAlpha(p);
        sum[1] += sign * qRed(p);
        sum[2] += sign * qGreen(p);
        sum[3] += sign * qBlue(p);
    };
    // Primes the window without its right end, which the loop adds first. For r = 1, pixels -1 and
    // 0 are added here and pixel 1 at i = 0, making three.
    for (int i = -r; i < r; ++i) add(i, 1);
    const int width = 2 * r + 1;
    for (int i = 0; i < n; ++i) {
        add(i + r, 1);
        // For r = 1, alphas 0, 255, 0 become 85, 85, 85.
        line[i * step] = qRgba(sum[1] / width, sum[2] / width, sum[3] / width, sum[0] / width);
        add(i - r, -1);
    }
}

// Three box passes each way come close to a Gaussian of sigma r.
void blur(QImage& image, int r) {
    if (r < 1) return;
    std::vector<QRgb> scratch;
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const int w = image.width(), h = image.height();
    // The stride is counted in pixels and may exceed the width, so columns step by it and not by
    // w.
    const int stride = int(image.bytesPerLine() / sizeof(QRgb));
    // One box has variance r(r+1)/3 and three add up to r(r+1): for r = 10 that is 110, a sigma of
    // about 10.5.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) boxLine(bits + y * stride, w, 1, r, scratch);
        for (int x = 0; x < w; ++x) boxLine(bits + x, h, stride, r, scratch);
    }
}

}  // namespace

SoftGlow::SoftGlow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &SoftGlow::changed, this, [this] { update(); });
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void SoftGlow::_set(qreal& field, qreal value) {
    if (qFuzzyCompare(field, value)) return;
    field = value;
    emit changed();
}

void SoftGlow::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    emit changed();
}

void SoftGlow::setBlur(qreal blur) {
    _set(_blur, blur);
}

void SoftGlow::setSpread(qreal spread) {
    _set(_spread, spread);
}

void SoftGlow::setRadius(qreal radius) {
    _set(_radius, radius);
}

qreal SoftGlow::reach() const {
    // Three sigmas hold nearly all of a Gaussian. A spread of 4 and a sigma of 5 give 19.
    return std::ceil(_spread + 3 * _sigma());
}

void SoftGlow::paint(QPainter* painter) {
    const qreal dpr = painter->device()->devicePixelRatioF();
    // Premultiplied colour lets the blur average each channel separately without transparent
    // pixels tinting the edges.
    QImage image(QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the blur writes to the image's pixels directly.
        QPainter shape(&image);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.scale(dpr, dpr);
        // With a reach of 19 and a spread of 4 the shape starts 15 in from the item's edge, which
        // leaves three sigmas of 5 for the fade.
        const qreal inset = reach() - _spread;
        const QRectF grown = boundingRect().adjusted(inset, inset, -inset, -inset);
        const qreal r = _radius + _spread;
        shape.setPen(Qt::NoPen);
        shape.setBrush(_color);
        shape.drawRoundedRect(grown, r, r);
    }
    // Sigma is in logical units and the image in device pixels: 5 at a ratio of 2 gives a radius
    // of 10.
    blur(image, int(std::lround(_sigma() * dpr)));
    painter->drawImage(boundingRect(), image);
}
