#include "host_window.h"

#include <QQuickItem>

#include "app/bench_probe.h"
#include "app/client_main.h"
#include "app/client_scope.h"
#include "app/providers.h"
#include "host_platform.h"
#include "ui/tray/tray_icon.h"

namespace {

// The splash screen's own field, so the window's clear colour matches the first page.
constexpr QRgb kFirstColor = 0xFF06101E;

// An unreadable settings store starts the window shown.
QCoro::Task<bool> startMinimized(Providers& providers) {
    try {
        const AppSettings settings = co_await providers.settingsProvider().value();
        co_return settings.startMinimized;
    } catch (...) {
        co_return false;
    }
}

}  // namespace

HostWindow::HostWindow() {
    _window.setTitle(QString::fromUtf8(kTitle));
    _window.setColor(QColor::fromRgba(kFirstColor));
    host::placeWindow(_window, kOrigin, kSize, kMinimumSize);
    // Without a scene graph there is no client to show: the program ends as if the window
    // could not be made.
    QObject::connect(&_window, &QQuickWindow::sceneGraphError, &_window,
                     [](QQuickWindow::SceneGraphError, const QString& message) {
                         qCritical().noquote() << message;
                         QCoreApplication::exit(1);
                     });
    attachBenchProbe(_window);
}

HostWindow::~HostWindow() = default;

QCoro::Task<bool> HostWindow::start(QStringList arguments) {
    QQuickItem* view = co_await clientMain(&_engine, _window.contentItem(), std::move(arguments));
    if (!view) co_return false;
    host::followSystemTitleBar(_window);
    Providers& providers = ClientScope::installed()->providers();
    _tray = std::make_unique<TrayIcon>(providers, _window,
                                       TrayIcon::Hooks{.showWindow = [this] { reveal(); }});
    const bool minimized = co_await startMinimized(providers);
    if (minimized && _tray->inTray()) {
        _tray->keepHidden();
    } else {
        reveal();
    }
    co_return true;
}

void HostWindow::reveal() {
    if (_revealed) {
        _window.setWindowStates(_window.windowStates() & ~Qt::WindowMinimized);
        _window.show();
        _window.raise();
        _window.requestActivate();
        return;
    }
    _revealed = true;
    // The scene graph draws only into a shown window: show it concealed, reveal it once the
    // first frame is on screen.
    host::setConcealed(_window, true);
    QObject::connect(
        &_window, &QQuickWindow::frameSwapped, &_window,
        [this] {
            host::setConcealed(_window, false);
            _window.update();
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    _window.show();
}
