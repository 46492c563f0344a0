// The yardstick of the client benchmark: the smallest honest Qt Quick program of the same kind
// as the client, a Material window with a few dozen controls and a 50-row list, started and
// measured the same way (first presented frame marked on stderr, see client/app/bench_probe.h).
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app,
                     [](QObject* object, const QUrl&) {
                         auto* window = qobject_cast<QQuickWindow*>(object);
                         if (!window) QCoreApplication::exit(1);
                         if (!window) return;
                         QObject::connect(
                             window, &QQuickWindow::frameSwapped, window,
                             [] {
                                 const auto now = std::chrono::duration_cast<
                                     std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch());
                                 std::fprintf(stderr, "first-frame %lld\n",
                                              static_cast<long long>(now.count()));
                                 std::fflush(stderr);
                             },
                             Qt::ConnectionType(Qt::DirectConnection |
                                                Qt::SingleShotConnection));
                     });
    engine.load(QUrl(QStringLiteral("qrc:/bench/MinimalWindow.qml")));
    return QGuiApplication::exec();
}
