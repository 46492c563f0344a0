#pragma once

#include <QObject>
#include <functional>

// Calls back, without waiting for it, each time the application becomes active again.
// The source is an object with the signal applicationStateChanged(Qt::ApplicationState),
// such as the QGuiApplication of a windowed client; a source without it reports nothing.
class ResumeHook : public QObject {
    Q_OBJECT

  public:
    ResumeHook(QObject* source, std::function<void()> onResume, QObject* parent = nullptr);

  private slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

  private:
    std::function<void()> _onResume;
};
