// The password prompt on a real terminal (a pseudo-terminal): nothing typed is echoed, and the
// terminal gets its echo back however the prompt ends. No password is ever completed here, so
// no login is tried.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <csignal>

#include "data/repositories/config_repo.h"
#include "memory_credential_store.h"
#include "run_task.h"
#include "temp_home.h"

namespace {

struct Prompted {
    QByteArray output;
    bool echoWhilePrompting = true;
    bool echoAfter = false;
    int status = 0;  // as waitpid reports it
};

// Starts `nerova-cli connect office` on a new terminal, waits for the prompt, types the keys,
// then sends the signal (0: none) and collects what the terminal showed.
Prompted prompt(const QByteArray& keys, int signal) {
    Prompted result;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execl(NEROVA_CLI_PATH, NEROVA_CLI_PATH, "connect", "office", static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto readSome = [&](int waitMs) {
        char buffer[512];
        for (int waited = 0; waited < waitMs; waited += 20) {
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n > 0) result.output.append(buffer, n);
            if (n <= 0 && errno != EAGAIN) return;
            usleep(20000);
        }
    };
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    for (int waited = 0; waited < 10000 && !result.output.contains(": "); waited += 100)
        readSome(100);
    termios attributes{};
    tcgetattr(terminal, &attributes);
    result.echoWhilePrompting = attributes.c_lflag & ECHO;
    [[maybe_unused]] const ssize_t typed = write(terminal, keys.constData(), size_t(keys.size()));
    readSome(300);
    if (signal != 0) kill(child, signal);
    for (int waited = 0; waited < 10000; waited += 100) {
        readSome(100);
        if (waitpid(child, &result.status, WNOHANG) == child) break;
    }
    readSome(100);
    tcgetattr(terminal, &attributes);
    result.echoAfter = attributes.c_lflag & ECHO;
    close(terminal);
    return result;
}

}  // namespace

class PasswordPromptTest : public QObject {
    Q_OBJECT

    TempHome _home;

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName("Nerova");
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No credential store answers, so the program has to ask.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        ConfigRepo repo(std::make_shared<MemoryCredentialStore>());
        const ConfigProfile office{.id = "p1",
                                   .name = "office",
                                   .serverAddr = "127.0.0.1:9",
                                   .interfaceName = "",
                                   .username = "alice"};
        runTask(repo.save(office));
    }

    void endsWithEchoBack_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitStatus");  // -1: killed by the signal
        QTest::newRow("Ctrl-C while typing") << QByteArray("s3cret") << SIGINT << -1;
        QTest::newRow("terminal closed") << QByteArray("s3cret") << SIGHUP << -1;
        QTest::newRow("end of input") << QByteArray("\x04") << 0 << 5;
    }

    void endsWithEchoBack() {
        QFETCH(QByteArray, keys);
        QFETCH(int, signal);
        QFETCH(int, exitStatus);
        const Prompted p = prompt(keys, signal);
        QVERIFY2(p.output.contains("Password for alice at office: "), p.output.constData());
        QVERIFY(!p.echoWhilePrompting);
        QVERIFY2(!p.output.contains("s3cret"), p.output.constData());
        if (exitStatus < 0) {
            QVERIFY(WIFSIGNALED(p.status));
            QCOMPARE(WTERMSIG(p.status), signal);
        } else {
            QVERIFY(WIFEXITED(p.status));
            QCOMPARE(WEXITSTATUS(p.status), exitStatus);
        }
        QVERIFY(p.echoAfter);
    }
};

QTEST_GUILESS_MAIN(PasswordPromptTest)
#include "password_prompt_test.moc"
