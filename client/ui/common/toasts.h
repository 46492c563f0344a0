#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QTimer>

// Transient messages at the bottom of the window: successes and copies. A new message
// replaces the one showing; each stays four seconds.
class Toasts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool showing READ showing NOTIFY changed)

  public:
    static constexpr int kShowMs = 4000;

    explicit Toasts(QObject* parent = nullptr);

    QString text() const { return _text; }
    bool showing() const { return _timer.isActive(); }

    Q_INVOKABLE void show(const QString& text);

  signals:
    void changed();

  private:
    QString _text;
    QTimer _timer;
};
