#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>

// A soft shadow around a rounded shape: the shape grown by `spread` and blurred by `blur`
// (a Gaussian of sigma blur·0.577 + 0.5). Place it over the shape with its edges `reach`
// outside the shape's. Painted again only when a property or the size changes, so fading it
// costs no painting.
class SoftGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER _color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal blur MEMBER _blur WRITE setBlur NOTIFY changed)
    Q_PROPERTY(qreal spread MEMBER _spread WRITE setSpread NOTIFY changed)
    // Corner radius of the shape itself.
    Q_PROPERTY(qreal radius MEMBER _radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(qreal reach READ reach NOTIFY changed)

  public:
    explicit SoftGlow(QQuickItem* parent = nullptr);

    void setColor(const QColor& color);
    void setBlur(qreal blur);
    void setSpread(qreal spread);
    void setRadius(qreal radius);
    qreal reach() const;
    void paint(QPainter* painter) override;

  signals:
    void changed();

  private:
    qreal _sigma() const { return _blur * 0.57735 + 0.5; }
    void _set(qreal& field, qreal value);

    QColor _color;
    qreal _blur = 8;
    qreal _spread = 0;
    qreal _radius = 0;
};
