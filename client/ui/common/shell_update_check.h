#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

// The shell's one question to the update source, asked after the shell's first frame. What
// to show for an available update is not decided yet, so the answer is only recorded.
class ShellUpdateCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // True once the update source has answered.
    Q_PROPERTY(bool answered READ answered NOTIFY answeredChanged)

  public:
    using QObject::QObject;

    QQuickWindow* window() const { return _window; }
    void setWindow(QQuickWindow* window);
    bool answered() const { return _answered; }

  signals:
    void windowChanged();
    void answeredChanged();

  private:
    void _ask();

    QPointer<QQuickWindow> _window;
    bool _scheduled = false;
    bool _answered = false;
};
