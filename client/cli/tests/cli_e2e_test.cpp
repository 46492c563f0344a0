// nerova-cli as a user runs it: the window's profiles and the real credential store (a private
// keyring), the real engine against pelix-server in the e2e namespaces, one invocation holding
// the tunnel and others asking it. Run by ctest through with-netns.sh and run_with_keyring.sh.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "data/repositories/config_repo.h"
#include "data/repositories/keychain_store.h"
#include "run_task.h"

namespace {

// Pinged while the tunnel is up, to show that it carries traffic and not just that the state says
// running.
constexpr char kHostBehindServer[] = "10.8.0.1";

// What one finished run left behind. The status is the exit code, or -1 when the process crashed
// or had to be killed, so it cannot be mistaken for a code the tests expect.
struct Result {
    int status = -1;
    QString out;
    QString err;
};

QStringList cliEnvironment() {
    // A test run's own locale must not turn the messages it reads into another language.
    QStringList env = QProcess::systemEnvironment();
    // LC_ALL outranks LANG and the other LC_ variables, so this one entry settles the locale.
    env << QStringLiteral("LC_ALL=C.UTF-8");
    return env;
}

// Returns without waiting, so a test can keep a process such as the tunnel's holder running while
// it calls cli() for others.
void startCli(QProcess& process, const QStringList& arguments) {
    process.setEnvironment(cliEnvironment());
    process.start(QStringLiteral(NEROVA_CLI_PATH), arguments);
}

// Runs one command to its end and collects its output. A run of more than 60 seconds is killed,
// which makes its status -1 and fails the caller's comparison instead of hanging the test.
Result cli(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    startCli(process, arguments);
    process.write(input);
    // Gives the child an end of input. With the pipe left open, a command reading a password would
    // wait for more until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return Result{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  QString::fromUtf8(process.readAllStandardOutput()),
                  QString::fromUtf8(process.readAllStandardError())};
}

QJsonObject statusJson() {
    // Output that is not a JSON object gives an empty object here, so a poll sees missing fields
    // and tries again rather than stopping.
    return QJsonDocument::fromJson(cli({"status", "--json"}).out.toUtf8()).object();
}

// Polls the status until it satisfies the test or about 20 s have passed.
template <typename Test>
bool statusBecomes(Test test) {
    // Every poll starts a new nerova-cli and waits for it, so the whole wait can run past 20
    // seconds by the length of the last call.
    return QTest::qWaitFor([&] { return test(statusJson()); }, 20000);
}

// Returns standard output alone. Asking for a device that does not exist puts its complaint on
// standard error, so the result is empty; expectNoTunnel() relies on that.
QString ip(const QStringList& arguments) {
    QProcess process;
    process.start("ip", arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString describe(const Result& r) {
    return QStringLiteral("status %1\nout: %2\nerr: %3").arg(r.status).arg(r.out, r.err);
}

}  // namespace

class CliE2ETest : public QObject {
    Q_OBJECT

    QProcess _server;

    // The strings are taken by value so that they live in the coroutine's frame across a
    // suspension. The repository is only pointed to and must outlive the task.
    QCoro::Task<> saveProfile(ConfigRepo* repo, QString name, QString server, QString password) {
        // Named apart from the co_await: GCC 12 destroys such temporaries twice.
        const ConfigProfile profile{.id = ConfigRepo::newId(),
                                    .name = name,
                                    .serverAddr = server,
                                    .interfaceName = QStringLiteral("nvk"),
                                    .username = QStringLiteral("alice")};
        const ConfigProfile saved = co_await repo->save(profile);
        // An empty password stores no credential at all, which is how "office" becomes a profile
        // that needs its password from elsewhere. The credential is filed under the id of the
        // saved profile.
        if (!password.isEmpty()) co_await repo->saveNodeCred(saved.id, saved.username, password);
    }

    // Checks both sides: nerova-cli finds no one holding a tunnel (status 3), and the system has
    // no nvk0 interface left. The profiles ask for the interface name "nvk".
    void expectNoTunnel() {
        QCOMPARE(cli({"status"}).status, 3);
        QCOMPARE(ip({"-o", "link", "show", "dev", "nvk0"}), QString());
    }

  private slots:
    void initTestCase() {
        const QString serverNs = qEnvironmentVariable("PELIX_E2E_SERVER_NS");
        const QString serverIp = qEnvironmentVariable("PELIX_E2E_SERVER_IP");
        // A skip in initTestCase() skips the remaining tests as well, so none of them runs without
        // a server.
        if (serverNs.isEmpty()) QSKIP("not inside the e2e namespaces: run through with-netns.sh");
        // The window's names, so the profiles land where nerova-cli looks.
        QCoreApplication::setOrganizationName("Nerova");
        QCoreApplication::setApplicationName("Nerova");
        auto keychain = std::make_shared<KeychainStore>();
        // A trial write, made before the server starts: without a working credential store the
        // stored passwords below could not be saved.
        if (!runTask(keychain->write("nerova.probe", "x"))) QSKIP("no Secret Service reachable");

        // The server's errors go straight to the test's own output, while its standard output
        // stays readable for the ready line.
        _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 leaves the choice of a free port to the system, so the address to connect to is
        // known only from the ready line.
        _server.start("ip", {"netns", "exec", serverNs, PELIX_SERVER_PATH, "--user", "alice:secret",
                             "--tun", "pxs0", "--listen", serverIp + ":0"});
        // Ends at the first full line, or when the server exits or stays silent for 10 seconds. In
        // those cases the line read next does not start with "ready " and the check below fails.
        while (!_server.canReadLine() && _server.waitForReadyRead(10000)) {
        }
        const QString ready = QString::fromUtf8(_server.readLine()).trimmed();
        QVERIFY2(ready.startsWith("ready "), qPrintable(ready));
        const QString address = ready.mid(6);

        ConfigRepo repo(keychain);
        // Three profiles for one server: "office" has no stored password, "home" has the right one
        // and "typo" a wrong one. listsTheWindowsProfiles() expects them in this order.
        runTask(saveProfile(&repo, "office", address, {}));
        runTask(saveProfile(&repo, "home", address, "secret"));
        runTask(saveProfile(&repo, "typo", address, "wrong"));
    }

    void cleanupTestCase() {
        // After a skip in initTestCase() the server was never started, and there is nothing to
        // end.
        if (_server.state() == QProcess::NotRunning) return;
        _server.terminate();
        QVERIFY(_server.waitForFinished(5000));
    }

    void listsTheWindowsProfiles() {
        const Result r = cli({"list", "--json"});
        QCOMPARE(r.status, 0);
        QStringList names;
        for (const QJsonValue& p : QJsonDocument::fromJson(r.out.toUtf8()).array()) {
            names << p.toObject().value("name").toString();
        }
        QCOMPARE(names, QStringList({"office", "home", "typo"}));
        QVERIFY2(cli({"list"}).out.contains("home"), qPrintable(cli({"list"}).out));
    }

    void withoutATunnelThereIsNoOneToAsk_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("status") << QStringList{"status"};
        QTest::newRow("disconnect") << QStringList{"disconnect"};
        QTest::newRow("log") << QStringList{"log"};
    }

    void withoutATunnelThereIsNoOneToAsk() {
        QFETCH(QStringList, arguments);
        QCOMPARE(cli(arguments).status, 3);
        const QJsonObject idle = statusJson();
        QCOMPARE(idle.value("state").toString(), "loggedOut");
        // A missing key would not count as null, so this also requires that "pid" is present.
        QVERIFY(idle.value("pid").isNull());
    }

    void connectFailuresSayWhy_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown profile") << QStringList{"connect", "nowhere"} << QByteArray() << 4
                                         << "no saved profile is named 'nowhere'";
        // Standard input is a pipe, not a terminal: nobody could type a password.
        QTest::newRow("nothing stored, no terminal")
            << QStringList{"connect", "office"} << QByteArray() << 5 << "no password";
        QTest::newRow("empty standard input")
            << QStringList{"connect", "office", "--password-stdin"} << QByteArray() << 5
            << "no password";
        // The expected text stops after the colon, so the row does not depend on how the reason is
        // worded.
        QTest::newRow("wrong stored password")
            << QStringList{"connect", "typo"} << QByteArray() << 1 << "connection failed: ";
        QTest::newRow("wrong password on standard input")
            << QStringList{"connect", "office", "--password-stdin"} << QByteArray("nope\n") << 1
            << "connection failed: ";
        QTest::newRow("no profile given")
            << QStringList{"connect"} << QByteArray() << 2 << "connect needs a profile";
    }

    void connectFailuresSayWhy() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, says);
        const Result r = cli(arguments, input);
        QVERIFY2(r.status == status && r.err.contains(says), qPrintable(describe(r)));
        // Run after every row: a failed connect must not leave an interface or a process holding
        // the tunnel behind.
        expectNoTunnel();
    }

    void passwordOnStandardInputHoldsTheTunnelUntilDisconnect() {
        // This process holds the tunnel for the whole test. If a check fails early, the destructor
        // of QProcess kills it.
        QProcess holder;
        startCli(holder, {"connect", "office", "--password-stdin"});
        holder.write("secret\n");
        holder.closeWriteChannel();
        QVERIFY2(
            statusBecomes([](const QJsonObject& s) { return s["state"].toString() == "running"; }),
            holder.readAllStandardError().constData());

        QProcess ping;
        // Three packets 0.2 seconds apart, with numeric output so that no name lookup delays it.
        // Status 0 means that replies came back.
        ping.start("ping", {"-n", "-q", "-c", "3", "-i", "0.2", "-W", "2", kHostBehindServer});
        QVERIFY(ping.waitForFinished(15000));
        QCOMPARE(ping.exitCode(), 0);
        // Polled rather than read once, since the counters may lag behind the traffic.
        QVERIFY(statusBecomes([](const QJsonObject& s) {
            return s["rxBytes"].toInteger() > 0 && s["txBytes"].toInteger() > 0;
        }));
        const QJsonObject status = statusJson();
        QCOMPARE(status["profile"]["name"].toString(), "office");
        // The process id is the holder's, not that of the short-lived command that printed it: the
        // answer came from the process with the tunnel.
        QCOMPARE(status["pid"].toInteger(), holder.processId());
        QVERIFY(!status["startedAt"].isNull());
        QVERIFY(status["lastError"].isNull());
        const Result human = cli({"status"});
        QVERIFY2(human.status == 0 && human.out.contains("state:     running"),
                 qPrintable(describe(human)));

        // Asks for another profile on purpose: one tunnel at a time is the rule, whichever profile
        // it uses.
        const Result second = cli({"connect", "home"});
        QVERIFY2(second.status == 6 && second.err.contains("already holds a tunnel"),
                 qPrintable(describe(second)));
        const Result log = cli({"log"});
        QVERIFY2(log.status == 0 && log.out.contains("] [INFO] [Tunnel] connected\n"),
                 qPrintable(describe(log)));

        QProcess follower;
        startCli(follower, {"log", "--follow"});
        QVERIFY(follower.waitForStarted());
        QByteArray followed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Output arrives in pieces and each read removes it from the process, so the
                // pieces are joined before the search; the text may be split between two reads.
                followed += follower.readAllStandardOutput();
                return followed.contains("[Tunnel] connected");
            },
            10000));

        const Result down = cli({"disconnect"});
        QVERIFY2(down.status == 0, qPrintable(describe(down)));
        QVERIFY(holder.waitForFinished(20000));
        QVERIFY2(holder.exitStatus() == QProcess::NormalExit && holder.exitCode() == 0,
                 qPrintable(holder.readAllStandardError()));
        // The follower saw the disconnect and ended with the tunnel.
        QVERIFY(follower.waitForFinished(10000));
        QCOMPARE(follower.exitCode(), 0);
        // Collects what the follower wrote after the last poll. Without it the disconnect line
        // could be missing from the check below.
        followed += follower.readAllStandardOutput();
        QVERIFY2(followed.contains("[Tunnel] disconnect\n"), followed.constData());
        expectNoTunnel();
    }

    void storedPasswordAndEndedBySigterm() {
        QProcess holder;
        startCli(holder, {"connect", "home"});
        // No password is sent: it has to come from the credential store.
        holder.closeWriteChannel();
        QVERIFY2(
            statusBecomes([](const QJsonObject& s) { return s["state"].toString() == "running"; }),
            holder.readAllStandardError().constData());
        // Shows that the interface exists while connected, which gives meaning to its absence at
        // the end.
        QCOMPARE(ip({"-o", "link", "show", "dev", "nvk0"}).isEmpty(), false);
        // Sends SIGTERM. A process that simply died of it would report a crash exit, so the normal
        // exit with 0 below shows that it shut down in order.
        holder.terminate();
        QVERIFY(holder.waitForFinished(20000));
        QVERIFY2(holder.exitStatus() == QProcess::NormalExit && holder.exitCode() == 0,
                 qPrintable(holder.readAllStandardError()));
        expectNoTunnel();
    }
};

QTEST_GUILESS_MAIN(CliE2ETest)
#include "cli_e2e_test.moc"
