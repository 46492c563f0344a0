#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

class ClientScope;

// Decides where the user goes from the splash screen: consent until the current policies
// are agreed to, the status screen when the last connected profile still exists, else the
// login screen. It leaves exactly once, never before the minimum time, and falls back to the
// login screen when deciding takes too long. The splash is shown for as long as this lives.
class SplashController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The splash's window; its first frame starts the decision.
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // Minimum display time; the UI hint splash_min_ms unless set.
    Q_PROPERTY(int minMs MEMBER _minMs NOTIFY timingChanged)
    Q_PROPERTY(int fallbackMs MEMBER _fallbackMs NOTIFY timingChanged)

  public:
    static constexpr int kFallbackMs = 4000;

    explicit SplashController(QObject* parent = nullptr);

    QQuickWindow* window() const { return _window; }
    void setWindow(QQuickWindow* window);

  signals:
    void windowChanged();
    void timingChanged();
    // Replace the location with `route`.
    void navigate(const QString& route);

  private:
    void _start();
    QCoro::Task<> _decide(QPointer<ClientScope> scope);
    // Leaves for `route` unless the splash has already left; says whether it leaves now.
    bool _go(const QString& route);

    QPointer<QQuickWindow> _window;
    qint64 _shownAt;
    int _minMs;
    int _fallbackMs = kFallbackMs;
    bool _started = false;
    bool _navigated = false;
    // Stopped once the splash leaves, so it does not wake the program later for nothing.
    QTimer _fallback;
};
