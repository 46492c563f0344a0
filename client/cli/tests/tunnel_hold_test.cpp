// One tunnel per user: the core's hold, kept as the window keeps it, answers the real nerova-cli
// while it holds a tunnel, and a connect of any other process is refused while it does.

#include "control/tunnel_hold.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <memory>

#include "app/providers.h"
#include "fake_bridge.h"
#include "memory_credential_store.h"
#include "run_task.h"
#include "temp_home.h"

namespace {

const ConfigProfile kOffice{.id = "0a1b",
                            .name = "office",
                            .serverAddr = "10.0.0.1:4433",
                            .interfaceName = "",
                            .username = "alice"};

// A client core with a tunnel hold: the window's, or another process's stand-in (each core takes
// the lock on its own, as two processes would).
struct Core {
    std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
    Providers providers{
        {.bridge = [b = bridge] { return std::shared_ptr<PelixBridge>(b); },
         .credentials = [] { return std::make_shared<MemoryCredentialStore>(); },
         .sleepWatch = [] { return std::unique_ptr<QObject>(); },
         .holdsUserTunnel = true}};
    std::shared_ptr<TunnelController> controller = providers.tunnelProvider().read();

    void connect() {
        runTask(controller->connect(kOffice, QStringLiteral("secret")));
        // The engine's state from now on, as the ticker reads it.
        if (controller->view().state == TunnelState::running) bridge->state = 3;
    }
};

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Runs nerova-cli to its end while this test's event loop serves the hold's socket.
Run runCli(const QStringList& arguments) {
    QProcess cli;
    cli.start(QStringLiteral(NEROVA_CLI_PATH), arguments);
    const bool ended = cli.waitForStarted(5000) &&
                       QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 20000);
    if (!ended) {
        cli.kill();
        cli.waitForFinished(5000);
        return {};
    }
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
            QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
}

}  // namespace

class TunnelHoldTest : public QObject {
    Q_OBJECT

  private slots:
    void theHolderAnswersTheCommandLineAndNoOtherConnects() {
        TempHome home;
        home.makeRuntimeFolder();
        Core window;
        QCOMPARE(runCli({"status"}).status, 3);  // nothing held: nothing answers

        window.connect();
        QCOMPARE(window.controller->view().state, TunnelState::running);

        const Run status = runCli({"status", "--json"});
        QCOMPARE(status.status, 0);
        const QJsonObject shown = QJsonDocument::fromJson(status.out.toUtf8()).object();
        QCOMPARE(shown.value("state").toString(), QStringLiteral("running"));
        QCOMPARE(shown.value("profile").toObject().value("name").toString(),
                 QStringLiteral("office"));
        QCOMPARE(shown.value("pid").toInteger(), QCoreApplication::applicationPid());

        const Run log = runCli({"log"});
        QCOMPARE(log.status, 0);
        QVERIFY2(log.out.contains("[Tunnel] connect office"), qPrintable(log.out));

        // Another process's connect, from the command line and from another window.
        const Run second = runCli({"connect", "office", "--password-stdin"});
        QCOMPARE(second.status, 6);
        QVERIFY2(second.err.contains("already holds a tunnel"), qPrintable(second.err));
        {
            Core other;
            other.connect();
            QCOMPARE(other.controller->view().state, TunnelState::loggedOut);
            QVERIFY(other.controller->view().lastError.value_or("").contains("nerova-cli"));
            QVERIFY2(!other.bridge->calls.contains("init"), qPrintable(other.bridge->calls.join(',')));
        }

        // A follower sees the disconnect's lines and ends with the tunnel.
        QProcess follower;
        follower.start(QStringLiteral(NEROVA_CLI_PATH), {"log", "--follow"});
        QVERIFY(follower.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor([&] { return follower.peek(4096).contains("connect office"); },
                                10000));
        const Run disconnect = runCli({"disconnect"});
        QCOMPARE(disconnect.status, 0);
        QCOMPARE(window.controller->view().state, TunnelState::loggedOut);
        QVERIFY(window.bridge->calls.contains("logout"));
        QVERIFY(!window.providers.tunnelHold()->held());
        QVERIFY(QTest::qWaitFor([&] { return follower.state() == QProcess::NotRunning; }, 10000));
        QVERIFY(follower.readAllStandardOutput().contains("[Tunnel] disconnect"));

        // Given back: nothing answers, and another process may connect now.
        QCOMPARE(runCli({"status"}).status, 3);
        Core other;
        other.connect();
        QCOMPARE(other.controller->view().state, TunnelState::running);
        QVERIFY(other.providers.tunnelHold()->held());
    }

    void aFailedConnectGivesTheHoldBack() {
        TempHome home;
        home.makeRuntimeFolder();
        Core window;
        window.bridge->loginResult = 1;
        window.connect();
        QVERIFY(window.controller->view().lastError.has_value());
        QVERIFY(!window.providers.tunnelHold()->held());
        QCOMPARE(runCli({"status"}).status, 3);
    }
};

QTEST_GUILESS_MAIN(TunnelHoldTest)
#include "tunnel_hold_test.moc"
