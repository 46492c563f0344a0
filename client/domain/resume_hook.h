#pragma once

#include <QObject>
#include <functional>

// Calls back, without waiting for it, each time the application becomes active again and each
// time the machine wakes from sleep. The application source is an object with the signal
// applicationStateChanged(Qt::ApplicationState), such as the QGuiApplication of a windowed
// client; the sleep source one with resumedFromSleep(), such as the platform's SleepWatch. A
// source without its signal, or none, reports nothing.
class ResumeHook : public QObject {
    Q_OBJECT

  public:
    ResumeHook(QObject* source, std::function<void()> onResume, QObject* sleepSource,
               std::function<void()> onWake, QObject* parent = nullptr);

  private slots:
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onResumedFromSleep();

  private:
    std::function<void()> _onResume;
    std::function<void()> _onWake;
};
