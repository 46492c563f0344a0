#pragma once

#include <QCoroTask>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>
#include <memory>

class TrayIcon;

// The program's main window with the UI engine that runs the client in it, and its tray icon.
// The window stays hidden until the client has drawn its first frame, so nothing blank ever
// shows.
class HostWindow {
  public:
    static constexpr auto kTitle = "Nerova · PELIX OPERATOR";
    static constexpr QPoint kOrigin{10, 10};
    static constexpr QSize kSize{1200, 800};
    static constexpr QSize kMinimumSize{760, 560};

    HostWindow();
    ~HostWindow();

    // Starts the client with the program's arguments and shows the window, or only the tray
    // icon when the user chose to start minimised and a tray shows it; false when the client's
    // view could not be built, and then nothing is shown.
    QCoro::Task<bool> start(QStringList arguments);
    // Shows the window (the first time once its first frame is drawn), raised and active.
    void reveal();

    QQuickWindow& window() { return _window; }

  private:
    // Declared first so it outlives the window and the items in it.
    QQmlEngine _engine;
    QQuickWindow _window;
    std::unique_ptr<TrayIcon> _tray;
    bool _revealed = false;
};
