#include "ui/common/frame_hook.h"

#include <QQuickWindow>
#include <QTimer>

void afterNextFrame(QQuickWindow* window, QObject* context, std::function<void()> action) {
    if (!window) {
        QTimer::singleShot(0, context, std::move(action));
        return;
    }
    // frameSwapped may come from the render thread; queueing brings the action home.
    QObject::connect(window, &QQuickWindow::frameSwapped, context, std::move(action),
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    // An idle scene draws nothing; ask for the frame.
    window->update();
}
