/*
 * Turns two environment variables into hooks on the client's window: one prints the time of a
 * swapped frame, the other feeds lines from a local socket into the log. Both are tied to the
 * window and end with it. The probe must be attached before the window presents anything, or the
 * mark falls on a later frame.
 */
#include "app/bench_probe.h"

#include <QLocalSocket>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>

#include "data/sources/log_sink.h"

namespace {

void markFirstFrame(QQuickWindow& window) {
    // The render thread's signal: the time is taken at the swap, not when the UI thread
    // gets round to it.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(stderr, "first-frame %lld\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stderr);
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
}

void feedLogFrom(QQuickWindow& window, const QString& path) {
    auto* socket = new QLocalSocket(&window);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        // One signal may cover several lines, so all complete ones are drained; an unfinished line
        // stays buffered until its newline arrives.
        while (socket->canReadLine())
            LogSink::instance().i(QString::fromUtf8(socket->readLine()).trimmed());
    });
    socket->connectToServer(path);
}

}  // namespace

void attachBenchProbe(QQuickWindow& window) {
    if (qEnvironmentVariableIntValue("NEROVA_BENCH_MARKS") == 1) markFirstFrame(window);
    const QString logSocket = qEnvironmentVariable("NEROVA_BENCH_LOG_SOCKET");
    if (!logSocket.isEmpty()) feedLogFrom(window, logSocket);
}
