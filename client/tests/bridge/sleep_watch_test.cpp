// The wake-up watch on a private bus, where a stand-in for logind owns logind's name and sends
// PrepareForSleep; and the client core it wakes, which asks the engine to re-establish.
#include "platform/sleep_watch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "app/providers.h"
#include "fake_bridge.h"
#include "memory_credential_store.h"
#include "profile_samples.h"
#include "run_task.h"
#include "temp_home.h"

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");

// A bus daemon of the test's own; stopped and waited for with the object.
class PrivateBus {
  public:
    ~PrivateBus() {
        _daemon.kill();
        _daemon.waitForFinished();
    }

    // The bus's address, or empty when no daemon could be started.
    QString start() {
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!_daemon.waitForStarted(5000)) return {};
        while (!_daemon.canReadLine() && _daemon.waitForReadyRead(5000)) {
        }
        return QString::fromUtf8(_daemon.readLine()).trimmed();
    }

  private:
    QProcess _daemon;
};

// A client of the bus that sends PrepareForSleep as logind does, from logind's name or without it.
class Sender {
  public:
    Sender(const QString& address, const QString& name, bool ownLogindName)
        : _name(name), _bus(QDBusConnection::connectToBus(address, name)) {
        if (ownLogindName) _bus.registerService(kLogind);
    }
    ~Sender() { QDBusConnection::disconnectFromBus(_name); }

    bool connected() const { return _bus.isConnected(); }

    void prepareForSleep(bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
            QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        _bus.send(signal);
        // A call the bus answers only after it has passed on everything sent before it, so what
        // this sender sent reaches the watch before anything another sender sends next.
        _bus.interface()->isServiceRegistered(kLogind);
    }

  private:
    QString _name;
    QDBusConnection _bus;
};

}  // namespace

class SleepWatchTest : public QObject {
    Q_OBJECT

    TempHome _home;
    PrivateBus _bus;
    QString _address;

  private slots:
    void initTestCase() {
        _address = _bus.start();
        if (_address.isEmpty()) QSKIP("dbus-daemon cannot be started (install dbus)");
    }

    void onlyLogindsWakeUpCounts() {
        Sender logind(_address, QStringLiteral("logind"), true);
        Sender impostor(_address, QStringLiteral("impostor"), false);
        QVERIFY(logind.connected() && impostor.connected());
        SleepWatch watch(_address);
        QVERIFY(watch.listening());
        QSignalSpy woke(&watch, &SleepWatch::resumedFromSleep);

        logind.prepareForSleep(true);      // going to sleep
        impostor.prepareForSleep(false);   // any client may send this; only logind is believed
        logind.prepareForSleep(false);     // awake
        QVERIFY(woke.wait(5000));
        QTest::qWait(50);
        QCOMPARE(woke.count(), 1);
    }

    void withoutABusNothingIsHeard() {
        SleepWatch watch(QStringLiteral("unix:path=/nonexistent/bus"));
        QVERIFY(!watch.listening());
    }

    void wakeUpAsksTheEngineToReestablishAFollowedTunnel() {
        QSettings().clear();
        Sender logind(_address, QStringLiteral("logind-2"), true);
        auto bridge = std::make_shared<FakeBridge>();
        SleepWatch* watch = nullptr;
        Providers providers({.bridge = [bridge] { return bridge; },
                             .credentials = [] { return std::make_shared<MemoryCredentialStore>(); },
                             .sleepWatch =
                                 [&] {
                                     auto made = std::make_unique<SleepWatch>(_address);
                                     watch = made.get();
                                     return std::unique_ptr<QObject>(std::move(made));
                                 }});
        const auto controller = providers.tunnelProvider().read();
        QVERIFY(watch && watch->listening());
        QSignalSpy woke(watch, &SleepWatch::resumedFromSleep);

        // No tunnel yet: a wake-up asks nothing of the engine.
        logind.prepareForSleep(false);
        QVERIFY(woke.wait(5000));
        QVERIFY(!bridge->calls.contains(QStringLiteral("reconnect")));

        runTask(controller->connect(kProfile, QStringLiteral("secret")));
        QCOMPARE(controller->view().state, TunnelState::running);
        logind.prepareForSleep(false);
        QTRY_COMPARE_WITH_TIMEOUT(bridge->calls.count(QStringLiteral("reconnect")), 1, 5000);
    }
};

QTEST_GUILESS_MAIN(SleepWatchTest)
#include "sleep_watch_test.moc"
