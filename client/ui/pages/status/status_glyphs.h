#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>

// The status screen's drawn parts. Each is painted into a texture once and again only when
// one of its own properties changes; moving or fading it costs no painting.

// A node of the tunnel's path in outline strokes on a 24-unit grid: a monitor for the local
// node, a server for the exit node.
class NodeGlyph : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool local MEMBER _local WRITE setLocal NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER _color WRITE setColor NOTIFY changed)

  public:
    explicit NodeGlyph(QQuickItem* parent = nullptr);
    void setLocal(bool local);
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

  signals:
    void changed();

  private:
    bool _local = true;
    QColor _color;
};

// A filled arrow on a 24-unit grid, pointing down (received) or up (sent).
class ArrowGlyph : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool down MEMBER _down WRITE setDown NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER _color WRITE setColor NOTIFY changed)

  public:
    explicit ArrowGlyph(QQuickItem* parent = nullptr);
    void setDown(bool down);
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

  signals:
    void changed();

  private:
    bool _down = true;
    QColor _color;
};

// A horizontal dashed line through the vertical middle: dashes 5 long every 10 from the left
// edge, the last one cut at the right edge.
class DashLine : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER _color WRITE setColor NOTIFY changed)

  public:
    explicit DashLine(QQuickItem* parent = nullptr);
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

  signals:
    void changed();

  private:
    QColor _color;
};
