/*
 * Paints a list of speed samples as a row of bars. The setters drop an equal value, otherwise
 * store it, signal the change and ask for a repaint if the picture would differ. paint then gets
 * height fractions from StatusFormat and scales them to the item's size.
 */
#include "ui/pages/status/speed_bars.h"

#include <QPainter>

#include "ui/pages/status/status_format.h"

SpeedBars::SpeedBars(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

QVariantList SpeedBars::history() const {
    QVariantList out;
    for (qint64 v : _history) out.append(v);
    return out;
}

void SpeedBars::setHistory(const QVariantList& history) {
    QList<qint64> values;
    values.reserve(history.size());
    for (const QVariant& v : history) values.append(v.toLongLong());
    if (values == _history) return;
    // Only the newest samples show: a history that looks the same paints nothing new.
    const bool looksNew = StatusFormat::barFractions(values) != StatusFormat::barFractions(_history);
    _history = std::move(values);
    emit historyChanged();
    if (looksNew) update();
}

void SpeedBars::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    emit colorChanged();
    update();
}

void SpeedBars::paint(QPainter* painter) {
    constexpr qreal kGap = 2;
    const int count = StatusFormat::kBarCount;
    // 14 bars leave 13 gaps, so a width of 166 gives (166 - 26) / 14 = 10 for a bar. An item
    // narrower than the gaps gets zero, not a negative width.
    const qreal barWidth = std::max<qreal>(0, (width() - kGap * (count - 1)) / count);
    const auto fractions = StatusFormat::barFractions(_history);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(_color);
    for (int i = 0; i < count; ++i) {
        // y grows downwards, so a bar starts at height() - h to stand on the bottom edge.
        const qreal h = fractions[i] * height();
        painter->drawRoundedRect(QRectF(i * (barWidth + kGap), height() - h, barWidth, h), 1, 1);
    }
}
