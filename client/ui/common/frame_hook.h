#pragma once

#include <QObject>
#include <functional>

class QQuickWindow;

// Runs `action` on the user-interface thread once `window` has put its next frame on screen,
// unless `context` is gone by then. Without a window it runs on the next turn of the event loop.
void afterNextFrame(QQuickWindow* window, QObject* context, std::function<void()> action);
