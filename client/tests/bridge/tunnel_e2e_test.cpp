// The controller, the desktop bridge and the real engine against pelix-server, inside the
// namespaces of engine/tests/e2e/with-netns.sh.
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "real_engine_tunnel.h"
#include "run_task.h"
#include "temp_home.h"

namespace {

// The ping's target once the tunnel is up. It is not the address the client dials; that one is
// taken from the server's ready line.
constexpr char kHostBehindServer[] = "10.8.0.1";

QString variable(const char* name) {
    return qEnvironmentVariable(name);
}

// What `ip` prints for these arguments in this namespace.
QString ip(const QStringList& arguments) {
    // Standard error is left out of the result, so an `ip` that complains about a missing device
    // yields an empty string. The quit test relies on this.
    QProcess process;
    process.start("ip", arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace

class TunnelE2ETest : public QObject {
    Q_OBJECT

  private:
    TempHome _home;
    QProcess _server;
    QString _serverAddr;

  private slots:
    void initTestCase() {
        const QString serverNs = variable("PELIX_E2E_SERVER_NS");
        const QString serverIp = variable("PELIX_E2E_SERVER_IP");
        // A skip here also skips the test functions below, which have no server to talk to.
        if (serverNs.isEmpty() || serverIp.isEmpty()) {
            QSKIP("not inside the e2e namespaces: run through engine/tests/e2e/with-netns.sh");
        }
        // QSettings without arguments finds its store through this name, so it must be set before
        // the connect test reads lastActiveConfigId.
        QCoreApplication::setOrganizationName("nerova-tests");
        _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system pick a free port, so the real address is known only from the
        // server's output.
        _server.start("ip", {"netns", "exec", serverNs, PELIX_SERVER_PATH, "--user", "alice:secret",
                             "--tun", "pxs0", "--listen", serverIp + ":0"});
        // The server announces "ready <address>" once it listens.
        while (!_server.canReadLine() && _server.waitForReadyRead(10000)) {
        }
        // A server that exits, or says nothing for ten seconds, ends the loop without a line; the
        // check below then fails instead of hanging.
        const QString ready = QString::fromUtf8(_server.readLine()).trimmed();
        QVERIFY2(ready.startsWith("ready "), qPrintable(ready));
        _serverAddr = ready.mid(6);
    }

    void cleanupTestCase() {
        // Nothing is running when initTestCase skipped.
        if (_server.state() == QProcess::NotRunning) return;
        _server.terminate();
        QVERIFY(_server.waitForFinished(5000));
    }

    void connectCarriesTrafficAndDisconnects() {
        RealEngineTunnel tunnel;
        TunnelController& controller = tunnel.controller;
        const ConfigProfile profile{.id = "e2e",
                                    .name = "e2e",
                                    .serverAddr = _serverAddr,
                                    .interfaceName = "",
                                    .username = "alice"};

        runTask(controller.connect(profile, "secret"));
        // Compared before the state, so that a failed connect reports its error text and not just
        // a wrong state.
        QCOMPARE(controller.view().lastError, std::nullopt);
        QCOMPARE(controller.view().state, TunnelState::running);
        QCOMPARE(QSettings().value("lastActiveConfigId").toString(), "e2e");

        // The ping proves that packets pass both ways and also produces the traffic that the
        // counters below wait for.
        QProcess ping;
        ping.start("ping", {"-n", "-q", "-c", "3", "-i", "0.2", "-W", "2", kHostBehindServer});
        QVERIFY(ping.waitForFinished(15000));
        QCOMPARE(ping.exitCode(), 0);
        // The one-second ticker reads the counters.
        QTRY_VERIFY_WITH_TIMEOUT(controller.view().stats.rxBytes > 0 &&
                                     controller.view().stats.txBytes > 0 &&
                                     !controller.view().stats.rxHistory.isEmpty(),
                                 5000);
        QCOMPARE(controller.view().state, TunnelState::running);

        runTask(controller.disconnect());
        // Disconnecting must bring back the default view, with no statistics or error left over.
        QCOMPARE(controller.view(), TunnelView{});
        // Asks the engine through the bridge, since the controller's view alone would not show
        // that the engine stopped.
        QCOMPARE(runTask(tunnel.bridge->getState()), 0);
    }

    // Closing the window quits the application: the engine is logged out first, so the
    // adapter and the route that keeps the server's datagrams off it go with the process.
    void quitWithATunnelUpLeavesNothingBehind() {
        // Quitting ends the whole application, so it happens in a separate process and this one
        // looks at what remains.
        QProcess probe;
        // Puts the probe's "running" and the log text into one output, which the checks below
        // search.
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(TUNNEL_QUIT_PROBE_PATH, {_serverAddr, "nvq"});
        QVERIFY(probe.waitForFinished(30000));
        const QString output = QString::fromUtf8(probe.readAll());
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                 qPrintable(output));
        QVERIFY2(output.contains("running\n"), qPrintable(output));
        QVERIFY2(output.contains("Tunnel resources fully released."), qPrintable(output));
        // The probe is given "nvq" and the device looked for is "nvq0".
        QCOMPARE(ip({"-o", "link", "show", "dev", "nvq0"}), QString());
        // With "exact", only the host route itself counts, not a wider route that happens to cover
        // the address.
        const QString serverRoute = variable("PELIX_E2E_SERVER_IP") + "/32";
        QCOMPARE(ip({"-o", "route", "show", "to", "exact", serverRoute}), QString());
    }
};

QTEST_GUILESS_MAIN(TunnelE2ETest)
#include "tunnel_e2e_test.moc"
