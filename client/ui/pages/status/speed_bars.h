#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariantList>

// The short history of a speed: 14 bottom-aligned bars with 2 between them, the newest on the
// right. Painted again only when the history, the colour or the size changes.
class SpeedBars : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Speeds in bits per second, oldest first.
    Q_PROPERTY(QVariantList history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(QColor color MEMBER _color WRITE setColor NOTIFY colorChanged)

  public:
    explicit SpeedBars(QQuickItem* parent = nullptr);

    QVariantList history() const;
    void setHistory(const QVariantList& history);
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

  signals:
    void historyChanged();
    void colorChanged();

  private:
    QList<qint64> _history;
    QColor _color;
};
