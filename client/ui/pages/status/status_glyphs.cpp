/*
 * Draws three small items: a node, an arrow and a dashed line. Their setters ignore an equal
 * value, otherwise store it and emit changed, which each constructor connects to update(); a new
 * property has to emit it too, or the picture stays old. The node and the arrow are drawn on a
 * grid that toGrid stretches over the item, while the dashes are laid out in the item's own units.
 */
#include "ui/pages/status/status_glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kGrid = 24;

void prepare(QQuickPaintedItem* item) {
    item->setAntialiasing(true);
    // Qt Quick skips an item without this flag when it builds the scene.
    item->setFlag(QQuickItem::ItemHasContents, true);
}

// Paints in grid units from here on.
void toGrid(QPainter* painter, const QQuickPaintedItem* item) {
    painter->setRenderHint(QPainter::Antialiasing);
    // The two axes scale separately, so an item that is not square stretches the drawing. Pen
    // widths scale too: at 48 by 48 a 1.8 stroke comes out 3.6 wide.
    painter->scale(item->width() / kGrid, item->height() / kGrid);
}

}  // namespace

NodeGlyph::NodeGlyph(QQuickItem* parent) : QQuickPaintedItem(parent) {
    prepare(this);
    connect(this, &NodeGlyph::changed, this, [this] { update(); });
}

void NodeGlyph::setLocal(bool local) {
    if (local == _local) return;
    _local = local;
    emit changed();
}

void NodeGlyph::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    emit changed();
}

void NodeGlyph::paint(QPainter* painter) {
    toGrid(painter, this);
    painter->setPen(QPen(_color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    if (_local) {
        painter->drawRoundedRect(QRectF(4, 4, 16, 12), 2, 2);
        painter->drawLine(QPointF(12, 16), QPointF(12, 20));
        painter->drawLine(QPointF(8, 20), QPointF(16, 20));
        return;
    }
    painter->drawRoundedRect(QRectF(4, 4, 16, 6), 1.5, 1.5);
    painter->drawRoundedRect(QRectF(4, 14, 16, 6), 1.5, 1.5);
    // The dots are filled without an outline; the 1.8 pen would add 0.9 to their radius of 1.1.
    painter->setPen(Qt::NoPen);
    painter->setBrush(_color);
    painter->drawEllipse(QPointF(8, 7), 1.1, 1.1);
    painter->drawEllipse(QPointF(8, 17), 1.1, 1.1);
}

ArrowGlyph::ArrowGlyph(QQuickItem* parent) : QQuickPaintedItem(parent) {
    prepare(this);
    connect(this, &ArrowGlyph::changed, this, [this] { update(); });
}

void ArrowGlyph::setDown(bool down) {
    if (down == _down) return;
    _down = down;
    emit changed();
}

void ArrowGlyph::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    emit changed();
}

void ArrowGlyph::paint(QPainter* painter) {
    toGrid(painter, this);
    // Pointing up; pointing down is the same shape mirrored about the grid's middle.
    const QPointF up[] = {{12, 4}, {19, 11}, {15, 11}, {15, 20}, {9, 20}, {9, 11}, {5, 11}};
    QPolygonF arrow;
    // For down, y becomes 24 - y: the tip moves from (12, 4) to (12, 20) and the tail's end from
    // 20 to 4.
    for (const QPointF& p : up) arrow << (_down ? QPointF(p.x(), kGrid - p.y()) : p);
    painter->setPen(Qt::NoPen);
    painter->setBrush(_color);
    painter->drawPolygon(arrow);
}

DashLine::DashLine(QQuickItem* parent) : QQuickPaintedItem(parent) {
    prepare(this);
    connect(this, &DashLine::changed, this, [this] { update(); });
    // A new width shows more or fewer dashes.
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
}

void DashLine::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    emit changed();
}

void DashLine::paint(QPainter* painter) {
    constexpr qreal kOn = 5, kPeriod = 10;
    painter->setRenderHint(QPainter::Antialiasing);
    // Flat caps end a dash exactly at its end points; round or square ones would add 0.75 at both
    // ends and narrow the gaps.
    painter->setPen(QPen(_color, 1.5, Qt::SolidLine, Qt::FlatCap));
    const qreal y = height() / 2;
    // A width of 23 gives dashes at 0 to 5, 10 to 15 and 20 to 23.
    for (qreal x = 0; x < width(); x += kPeriod)
        painter->drawLine(QPointF(x, y), QPointF(std::min(x + kOn, width()), y));
}
