#include "host_window.h"

#include <QQuickItem>

#include "app/client_main.h"
#include "host_platform.h"

namespace {

// The splash screen's own field, so the window's clear colour matches the first page.
constexpr QRgb kFirstColor = 0xFF06101E;

}  // namespace

HostWindow::HostWindow() {
    _window.setTitle(QString::fromUtf8(kTitle));
    _window.setColor(QColor::fromRgba(kFirstColor));
    _window.setMinimumSize(kMinimumSize);
    _window.resize(kSize);
    _window.setFramePosition(kOrigin);
    // Without a scene graph there is no client to show: the program ends as if the window
    // could not be made.
    QObject::connect(&_window, &QQuickWindow::sceneGraphError, &_window,
                     [](QQuickWindow::SceneGraphError, const QString& message) {
                         qCritical().noquote() << message;
                         QCoreApplication::exit(1);
                     });
}

QCoro::Task<bool> HostWindow::start(QStringList arguments) {
    QQuickItem* view = co_await clientMain(&_engine, _window.contentItem(), std::move(arguments));
    if (!view) co_return false;
    host::followSystemTitleBar(_window);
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
    co_return true;
}
