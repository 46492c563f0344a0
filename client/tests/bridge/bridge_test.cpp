// The desktop bridge against a scripted stand-in for the engine library.
#include <QCoroTask>
#include <QLibrary>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "fake_pelix.h"
#include "platform/pelix_bridge_desktop.h"

namespace {

// Opens the request path that no bridge operation uses.
class ProbeBridge : public DesktopBridge {
  public:
    using DesktopBridge::_call;
    using DesktopBridge::DesktopBridge;
};

// Takes over the task and blocks the test in a local event loop until the result is in; an
// exception from the task comes out here.
template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// Owns the call for as long as it is awaited. Only BridgeError counts as the expected failure; any
// other exception passes through to the test.
QCoro::Task<bool> failsWithBridgeError(QCoro::Task<int> call) {
    try {
        co_await std::move(call);
    } catch (const BridgeError&) {
        co_return true;
    }
    co_return false;
}

// The thread a caller resumes on once its reply is in.
QCoro::Task<QThread*> resumedOn(QCoro::Task<int> reply) {
    // The thread is read after the await, so it is the one that resumed the caller, not the one
    // that made the call.
    co_await reply;
    co_return QThread::currentThread();
}

}  // namespace

// Lets the data table below carry these two types as columns.
Q_DECLARE_METATYPE(std::optional<std::string>)
Q_DECLARE_METATYPE(std::optional<QString>)

class BridgeTest : public QObject {
    Q_OBJECT

  private:
    // The bridge opens the same path, and the loader keeps one instance of a library per process,
    // so _fake shows the very state that the bridge's calls change.
    QLibrary _fakeLib{QStringLiteral(FAKE_PELIX_LIB)};
    FakePelix* _fake = nullptr;

  private slots:
    // A failure here makes Qt Test skip the tests, so they can use _fake without checking it.
    void initTestCase() {
        QVERIFY2(_fakeLib.load(), qPrintable(_fakeLib.errorString()));
        auto accessor = reinterpret_cast<FakePelix* (*)()>(_fakeLib.resolve("fakePelix"));
        QVERIFY(accessor);
        _fake = accessor();
    }

    // Runs before each test and each data row. The previous bridge has gone by then and its worker
    // has been joined, so nothing else writes to the state during the reset.
    void init() { *_fake = FakePelix{}; }

    // Both requests are posted before either is awaited, and they are awaited in reverse order.
    // The results differ, 3 and -1, so swapped replies would show.
    void earlyRequestsStartOneWorkerAndGetTheirOwnReplies() {
        _fake->state = 3;
        _fake->initResult = -1;
        DesktopBridge bridge({QStringLiteral(FAKE_PELIX_LIB)});
        QCoro::Task<int> state = bridge.getState();
        QCoro::Task<int> init = bridge.init("a:1", "0.0.0.0:0", "", false);
        QCOMPARE(QCoro::waitFor(init), -1);
        QCOMPARE(QCoro::waitFor(state), 3);
        // Two requests were served but one thread is recorded, and it is not the test's own.
        QCOMPARE(_fake->threads.size(), 1u);
        QVERIFY(*_fake->threads.begin() != std::this_thread::get_id());
        QCOMPARE(await(resumedOn(bridge.getState())), QThread::currentThread());
    }

    // Nothing is awaited until all eight requests are posted, so the order seen is the queue's.
    // The non-ASCII texts check the UTF-8 conversion.
    void requestsAreServedInOrderWithTheirArguments() {
        DesktopBridge bridge({QStringLiteral(FAKE_PELIX_LIB)});
        auto init = bridge.init(QStringLiteral("节点.example:443"), "0.0.0.0:0", "nv0", true);
        auto killSwitch = bridge.setKillSwitch(true);
        auto login = bridge.login(QStringLiteral("ü"), QStringLiteral("p w"), 1400);
        auto start = bridge.start();
        auto state = bridge.getState();
        auto reconnect = bridge.reconnect();
        auto stop = bridge.stop();
        auto logout = bridge.logout();
        // Requests are served one at a time, so the reply to the last means that the seven before
        // it are done.
        await(std::move(logout));
        const std::vector<std::string> expected{"init 节点.example:443|0.0.0.0:0|nv0|1",
                                                "setKillSwitch 1",
                                                "login ü|p w|1400",
                                                "start",
                                                "getState",
                                                "reconnect",
                                                "stop",
                                                "logout"};
        // The bridge is still open here, so the worker's own closing logout is not in the list.
        QCOMPARE(_fake->calls, expected);
        QCOMPARE(_fake->threads.size(), 1u);
    }

    void lastErrorIsDecodedAndGivenBack_data() {
        QTest::addColumn<std::optional<std::string>>("library");
        QTest::addColumn<std::optional<QString>>("reported");
        QTest::addColumn<int>("frees");
        // A null from the library leaves nothing to give back, hence no free.
        QTest::newRow("null") << std::optional<std::string>() << std::optional<QString>() << 0;
        // An empty text is reported as no error, yet it was handed out and still has to be freed
        // once.
        QTest::newRow("empty") << std::optional<std::string>("") << std::optional<QString>() << 1;
        QTest::newRow("text") << std::optional<std::string>("auth failed: invpass")
                              << std::optional<QString>("auth failed: invpass") << 1;
    }

    void lastErrorIsDecodedAndGivenBack() {
        QFETCH(std::optional<std::string>, library);
        QFETCH(std::optional<QString>, reported);
        QFETCH(int, frees);
        _fake->lastError = library;
        DesktopBridge bridge({QStringLiteral(FAKE_PELIX_LIB)});
        QCOMPARE(await(bridge.getLastError()), reported);
        QCOMPARE(_fake->frees, frees);
        QCOMPARE(_fake->foreignFrees, 0);
        // Each text the library handed out has been returned to it by now.
        QVERIFY(_fake->handedOut.empty());
    }

    void readStatsCarriesBothCountersInOrder() {
        // Above 4,294,967,295, so a counter cut to 32 bits would show; the unequal values would
        // reveal a swap.
        _fake->rx = 5'000'000'000ULL;
        _fake->tx = 7;
        DesktopBridge bridge({QStringLiteral(FAKE_PELIX_LIB)});
        QCOMPARE(await(bridge.readStats()), (PelixStats{5'000'000'000LL, 7}));
    }

    void isVpnActiveAsksNobody() {
        DesktopBridge bridge({QStringLiteral(FAKE_PELIX_LIB)});
        QCOMPARE(await(bridge.isVpnActive()), false);
        // The answer is false without a call into the library.
        QVERIFY(_fake->threads.empty());
    }

    void missingLibraryFailsEveryRequestButLastError() {
        DesktopBridge bridge({QStringLiteral("/nonexistent/nerova/pelix")});
        QCOMPARE(await(bridge.getState()), -1);
        QCOMPARE(await(bridge.init("a:1", "0.0.0.0:0", "", false)), -1);
        // The worker replies -1 here too, not a map, and the bridge turns that into empty stats.
        QCOMPARE(await(bridge.readStats()), PelixStats{});
        const std::optional<QString> error = await(bridge.getLastError());
        QVERIFY(error);
        // The prefix comes from the worker's run, and the location tried must be in the text.
        QVERIFY2(error->startsWith("load pelix lib failed: ") &&
                     error->contains("/nonexistent/nerova/pelix"),
                 qPrintable(*error));
    }

    void missingExportFailsOnlyTheRequestsThatNeedIt() {
        QLibrary partial(QStringLiteral(FAKE_PELIX_PARTIAL_LIB));
        QVERIFY(partial.load());
        // This library keeps its own state, which init() does not reset.
        auto* fake = reinterpret_cast<FakePelix* (*)()>(partial.resolve("fakePelix"))();
        fake->state = 2;
        DesktopBridge bridge({QStringLiteral(FAKE_PELIX_PARTIAL_LIB)});
        QCOMPARE(await(bridge.start()), -1);
        const std::optional<QString> error = await(bridge.getLastError());
        QVERIFY(error);
        // The text is about getLastError's own missing export, not about start: the worker does
        // not keep the reason for an earlier failure.
        QVERIFY2(error->startsWith("dispatch error: ") && error->contains("PELIXGetLastError"),
                 qPrintable(*error));
        // The same worker still serves the exports that are there.
        QCOMPARE(await(bridge.getState()), 2);
    }

    // Each row breaks one check in dispatch: the command name, the type of a text, the type of an
    // integer, or the number of arguments.
    void malformedRequestsReplyMinusOne_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantList>("arguments");
        QTest::newRow("unknown command") << "connect" << QVariantList{};
        QTest::newRow("integer for a text") << "init" << QVariantList{1, "b", "c", 0};
        QTest::newRow("text for an integer") << "login" << QVariantList{"u", "p", "1400"};
        // The name is present and valid; only the integer after it is absent.
        QTest::newRow("missing argument") << "updateInterface" << QVariantList{"eth0"};
    }

    void malformedRequestsReplyMinusOne() {
        QFETCH(QString, command);
        QFETCH(QVariantList, arguments);
        ProbeBridge bridge({QStringLiteral(FAKE_PELIX_LIB)});
        QCOMPARE(await(bridge._call(command, arguments)), QVariant(-1));
        // The request was refused before the library was entered, not after a call with bad
        // values.
        QVERIFY(_fake->calls.empty());
        // The worker keeps serving.
        QCOMPARE(await(bridge._call("updateInterface", {"eth0", 2})), QVariant(0));
        QCOMPARE(_fake->calls, std::vector<std::string>{"updateInterface eth0|2"});
    }

    // Two requests are left waiting when the bridge closes; both must reach the library before the
    // logout.
    void closingServesTheQueueThenLogsOutAndEndsTheWorker() {
        DesktopBridge bridge({QStringLiteral(FAKE_PELIX_LIB)});
        QCoro::Task<int> state = bridge.getState();
        QCoro::Task<int> stop = bridge.stop();
        bridge.close();
        // Joined: all the worker did is done when close returns.
        QCOMPARE(_fake->calls, (std::vector<std::string>{"getState", "stop", "logout"}));
        // The reply was made before close returned and can still be collected afterwards.
        QCOMPARE(await(std::move(stop)), 0);
        // A request after closing has no worker to answer it, so it must fail at once and not wait
        // forever.
        QVERIFY(await(failsWithBridgeError(bridge.getState())));
        bridge.close();
        // Still getState, stop and logout: the second close does not log out again.
        QCOMPARE(_fake->calls.size(), 3u);
    }

    // Last: it runs the application's event loop to its end.
    void quittingTheApplicationClosesTheBridge() {
        DesktopBridge bridge({QStringLiteral(FAKE_PELIX_LIB)});
        // The first request starts the worker, so the quit has one to end.
        QCOMPARE(await(bridge.getState()), 0);
        // The timer fires only once exec is running; a quit called before that would have no
        // effect.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        // The bridge is still in scope, so this logout comes from the quit and not from the
        // destructor.
        QCOMPARE(_fake->calls, (std::vector<std::string>{"getState", "logout"}));
        QVERIFY(await(failsWithBridgeError(bridge.getState())));
    }
};

// Creates a QCoreApplication without a GUI, which the event loops and the quit test need.
QTEST_GUILESS_MAIN(BridgeTest)
#include "bridge_test.moc"
