// How the log screen keeps up with a busy log: the screen shows a full log (1000 entries) while
// its list scrolls without pause, first with no new entries (the baseline), then with 200 new
// entries a second. Reported: frame intervals and how late a 1 ms timer runs (the delay a tap
// would see), each as the busy figure over the baseline figure of the same run.
//
//   cmake --build build --target log_screen_bench && build/bench/log_screen_bench [seconds]
#include <QtQml/qqmlextensionplugin.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "data/sources/log_sink.h"

// Links the statically built QML plugin into the program, so that `import Nerova` in the QML text
// below can be resolved.
Q_IMPORT_QML_PLUGIN(NerovaPlugin)

namespace {

// The results of one run. A figure without samples stays 0, and frames counts intervals, so it is
// one less than the swaps seen.
struct Figures {
    double frameP50 = 0, frameP95 = 0, frameMax = 0;  // ms between frames
    double lateP99 = 0, lateMax = 0;                  // ms a 1 ms timer fires late
    int frames = 0;
};

// Sorts its own copy, so the caller's samples keep their order. The index is cut down to a whole
// number and held to the last element: for 5 samples and p = 0.5, 2.5 becomes index 2, the middle
// one.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Scrolls the list back and forth on every frame for `ms`, writing `perSecond` entries a second.
Figures run(QQuickWindow& window, QQuickItem* list, int ms, int perSecond) {
    std::vector<double> frames, late;
    QElapsedTimer clock;
    clock.start();
    // Negative until the first swap, which only sets the starting point and yields no interval.
    qint64 lastFrame = -1;
    double step = 6;
    auto onFrame = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastFrame >= 0) frames.push_back(double(now - lastFrame) / 1e6);
        lastFrame = now;
        const double y = list->property("contentY").toDouble();
        const double top = list->property("originY").toDouble();
        // The largest contentY that still fills the view. With top 0, a content height of 5000 and
        // a list height of 700 it is 4300; at y = 4296 a step of 6 would pass it, so the step
        // turns to -6 and the list moves to 4290.
        const double bottom = top + list->property("contentHeight").toDouble() - list->height();
        if (y + step > bottom || y + step < top) step = -step;
        list->setProperty("contentY", y + step);
        // Asks for the next frame, so the chain of swaps goes on even if the move changed nothing.
        window.update();
    });

    QTimer writer;
    int written = 0;
    if (perSecond > 0) {
        writer.setTimerType(Qt::PreciseTimer);
        // Whole milliseconds: 200 a second gives 5 ms. A rate that does not divide 1000 comes out
        // faster, as 300 gives 3 ms, about 333 a second.
        writer.setInterval(1000 / perSecond);
        QObject::connect(&writer, &QTimer::timeout, [&] {
            log().i(QStringLiteral("rx 1.2 Mbps tx 310 Kbps, entry %1").arg(++written));
        });
        writer.start();
    }

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    qint64 lastProbe = clock.nsecsElapsed();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Lateness is the gap since the previous tick less the 1 ms asked for: a gap of 3.5 ms
        // counts as 2.5. A tick that follows early after a late one counts as 0, not as a negative
        // delay.
        late.push_back(std::max(0.0, double(now - lastProbe) / 1e6 - 1.0));
        lastProbe = now;
    });
    probe.start();

    window.update();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // The window outlives this call but the handler refers to its locals, so it has to go before
    // they do. Left connected, it would also scroll a second time per frame in the next run.
    QObject::disconnect(onFrame);

    Figures f;
    f.frames = int(frames.size());
    f.frameP50 = percentile(frames, 0.5);
    f.frameP95 = percentile(frames, 0.95);
    f.frameMax = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    f.lateP99 = percentile(late, 0.99);
    f.lateMax = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    return f;
}

double ratio(double busy, double base) {
    return base > 0 ? busy / base : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform plugin when constructed. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Applies to each of the two cases. Text that is not a number reads as 0 and is raised to 1.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // Fills the log to capacity before the page exists; entries 0, 7, 14 and so on are warnings,
    // the rest plain information.
    for (int i = 0; i < LogSink::kCapacity; ++i) {
        i % 7 ? log().i(QStringLiteral("poll state 3, rx %1 tx %2").arg(i * 1400).arg(i * 90))
              : log().w(QStringLiteral("no datagram for 31 s; logging in again (attempt %1)").arg(i));
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Nerova\nLogPage { width: 900; height: 700 }\n",
                      QUrl(QStringLiteral("bench.qml")));
    auto* page = qobject_cast<QQuickItem*>(component.create());
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(900, 700);
    page->setParentItem(window.contentItem());
    window.show();
    auto* list = page->findChild<QQuickItem*>(QStringLiteral("list"));
    if (!list) return 1;
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    // Half a second of event loop, so that loading and first layout do not count towards the
    // baseline.
    settle.exec();

    const Figures base = run(window, list, seconds * 1000, 0);
    const Figures busy = run(window, list, seconds * 1000, 200);

    std::printf("log screen, %d entries shown, scrolling, %d s per case (%s)\n",
                int(LogSink::kCapacity), seconds, qPrintable(QGuiApplication::platformName()));
    std::printf("%-22s %10s %10s %8s\n", "", "baseline", "200/s", "ratio");
    // b is the baseline, l the busy run. Above 1.00 is worse for the times but better for the
    // frame count: 480 frames against 600 print as 0.80.
    auto row = [](const char* name, double b, double l) {
        std::printf("%-22s %10.2f %10.2f %8.2f\n", name, b, l, ratio(l, b));
    };
    row("frames", base.frames, busy.frames);
    row("frame p50 ms", base.frameP50, busy.frameP50);
    row("frame p95 ms", base.frameP95, busy.frameP95);
    row("frame max ms", base.frameMax, busy.frameMax);
    row("timer late p99 ms", base.lateP99, busy.lateP99);
    row("timer late max ms", base.lateMax, busy.lateMax);
    return 0;
}
