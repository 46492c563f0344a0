#pragma once

#include <QCoroTask>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>

// The program's main window with the UI engine that runs the client in it. The window stays
// hidden until the client has drawn its first frame, so nothing blank ever shows.
class HostWindow {
  public:
    static constexpr auto kTitle = "Nerova · PELIX OPERATOR";
    static constexpr QPoint kOrigin{10, 10};
    static constexpr QSize kSize{1200, 800};
    static constexpr QSize kMinimumSize{760, 560};

    HostWindow();

    // Starts the client with the program's arguments and shows the window; false when the
    // client's view could not be built, and then nothing is shown.
    QCoro::Task<bool> start(QStringList arguments);

    QQuickWindow& window() { return _window; }

  private:
    // Declared first so it outlives the window and the items in it.
    QQmlEngine _engine;
    QQuickWindow _window;
};
