// The desktop bridge against the real engine library, found next to this program.
#include <QCoroTask>
#include <QTest>

#include "platform/pelix_bridge_factory.h"

namespace {

// waitFor runs an event loop on this thread until the task ends, so the reply can be delivered
// here.
template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

}  // namespace

class BridgeRealTest : public QObject {
    Q_OBJECT

  private slots:
    // The steps share one engine and depend on their order: each last error checked comes from the
    // latest failing call before it.
    void engineAnswersBeforeAnyLogin() {
        const std::unique_ptr<PelixBridge> bridge = createBridge();
        // No call has failed yet, so there is no text.
        QCOMPARE(await(bridge->getLastError()), std::nullopt);
        QCOMPARE(await(bridge->getState()), 0);
        QCOMPARE(await(bridge->readStats()), PelixStats{});
        QCOMPARE(await(bridge->start()), -1);
        QCOMPARE(await(bridge->getLastError()), QString("engine not initialized"));
        QCOMPARE(await(bridge->login("u", "p", 1400)), -1);
        QCOMPARE(await(bridge->getLastError()),
                 QString("engine not initialized, call PELIXInit first"));

        // Before init, stop and logout have nothing to end and return 0; after init the same stop
        // returns -1.
        QCOMPARE(await(bridge->stop()), 0);
        QCOMPARE(await(bridge->logout()), 0);

        QCOMPARE(await(bridge->init("127.0.0.1:9", "0.0.0.0:0", "", false)), 0);
        // A success leaves the last failure readable.
        QCOMPARE(await(bridge->getLastError()),
                 QString("engine not initialized, call PELIXInit first"));
        QCOMPARE(await(bridge->getState()), 0);
        QCOMPARE(await(bridge->stop()), -1);
        QCOMPARE(await(bridge->getLastError()),
                 QString("engine is not in active connection state"));
    }
};

QTEST_GUILESS_MAIN(BridgeRealTest)
#include "bridge_real_test.moc"
