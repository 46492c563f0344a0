/*
 * Runs a real ControlServer on a socket in a temporary home and talks to it from the same process.
 * Requests go out as one JSON message on a new connection, and the tests check both the answer and
 * whether the server then closes the connection. Since server and client share one thread, every
 * wait has to keep the event loop running; a blocking wait would stop the server from answering.
 * One test forks a child to act as another user.
 */
#include "control/control_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "control/control_channel.h"
#include "data/sources/log_sink.h"
#include "temp_home.h"

namespace {

// The "follow" key is left out unless it is wanted, so a plain request also tests how the server
// treats its absence.
QJsonObject request(const char* kind, bool follow = false) {
    QJsonObject r{{"request", QLatin1String(kind)}};
    if (follow) r.insert("follow", true);
    return r;
}

struct Client {
    QLocalSocket socket;

    explicit Client(const QString& path) { socket.connectToServer(path); }

    // The next message, serving the test's event loop meanwhile; none when the connection ends.
    std::optional<QJsonObject> next() {
        // A closed connection ends the wait too, so a refusal shows at once instead of after 5
        // seconds.
        const bool settled = QTest::qWaitFor(
            [this] {
                return socket.canReadLine() || socket.state() == QLocalSocket::UnconnectedState;
            },
            5000);
        // Looks at the buffered data, not at the connection's state: an answer that arrived just
        // before the server closed is still returned.
        if (!settled || !socket.canReadLine()) return std::nullopt;
        return control_channel::takeMessage(socket);
    }

    // True when the connection has closed and no line is left unread, so it also shows that no
    // message beyond the expected ones was sent.
    bool ended() {
        return QTest::qWaitFor([this] { return socket.state() == QLocalSocket::UnconnectedState; },
                               5000) &&
               !socket.canReadLine();
    }
};

// Connects as another user (root only) with plain system calls, sends a status request and
// returns what came back: the child cannot use Qt after the fork.
QByteArray answerToAnotherUser(const QString& path) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // A refused peer may see its write fail: that is no answer either.
        signal(SIGPIPE, SIG_IGN);
        // The group changes first: once the user is no longer root, the process may not change its
        // group. The different exit codes tell the parent which step failed.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        memcpy(address.sun_path, native.constData(), size_t(native.size()));
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
        const char line[] = "{\"request\":\"status\"}\n";
        // One less than the array's size leaves out the terminating zero, so the line ends with
        // its newline.
        [[maybe_unused]] const ssize_t sent = write(fd, line, sizeof line - 1);
        char buffer[512];
        ssize_t n;
        // Passes on all that the server sends until it closes the connection or the read fails.
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            if (write(pipeFds[1], buffer, size_t(n)) != n) _exit(6);
        }
        _exit(0);
    }
    // While the parent kept its own write end open, the read loop below would never see the end of
    // the pipe.
    close(pipeFds[1]);
    QByteArray received;
    // The server answers (or not) only from the event loop: serve it while the child waits.
    int status = 0;
    if (!QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return "child hung";
    }
    // The child has ended by now, so its output already sits in the pipe and the reads finish once
    // it is drained.
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
    close(pipeFds[0]);
    // A failed child gives a text, never an empty result. The caller expects emptiness as proof of
    // refusal, and a child that could not even connect must not pass for that.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed with " + QByteArray::number(WEXITSTATUS(status));
    }
    return received;
}

}  // namespace

class ControlServerTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;
    QString _path;
    // Shared by all tests of this object, while init() replaces the home each time.
    // logSnapshotThenFollow() expects its own entry to be the first, so an earlier test that logs
    // here would upset it.
    LogSink _log;
    QJsonObject _status{{"state", "running"}};

  private slots:
    // Runs before each test and gives it a new home.
    void init() {
        _home.emplace();
        _home->makeRuntimeFolder();
        _path = control_channel::socketPath();
        // A failure here stops the test before a server listens at a path outside the temporary
        // home.
        QVERIFY(_path.startsWith(_home->path()));
    }

    void answersStatusAndIsClosedToOthers() {
        ControlServer server([this] { return _status; }, _log);
        QVERIFY2(server.listen(_path), qPrintable(server.errorString()));
        struct stat info {};
        // Looks at the file itself and would not follow a symbolic link.
        QCOMPARE(lstat(QFile::encodeName(_path).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        // 0077 covers the rights of group and others: mode 0600 gives 0, while 0660 would give 060
        // and fail.
        QCOMPARE(info.st_mode & 0077, 0u);

        Client client(_path);
        control_channel::writeMessage(client.socket, request("status"));
        QCOMPARE(client.next(), std::optional(_status));
        // One request, one answer: the server closes the connection by itself.
        QVERIFY(client.ended());
    }

    // A process killed while holding the tunnel leaves its socket file; the next one listens.
    void takesOverALeftSocketFile() {
        {
            ControlServer killed([this] { return _status; }, _log);
            QVERIFY(killed.listen(_path));
        }
        QFile left(_path);
        // The first server may have removed its file when it was destroyed. A plain file then
        // takes its place, so that the path is occupied either way.
        if (!left.exists()) {
            QVERIFY(left.open(QIODevice::WriteOnly));
            left.close();
        }
        ControlServer server([this] { return _status; }, _log);
        QVERIFY2(server.listen(_path), qPrintable(server.errorString()));
        Client client(_path);
        control_channel::writeMessage(client.socket, request("status"));
        QCOMPARE(client.next(), std::optional(_status));
    }

    // The answer to a disconnect says the tunnel is down, so it waits for finish().
    void disconnectIsAnsweredOnceFinished() {
        ControlServer server([this] { return _status; }, _log);
        QVERIFY(server.listen(_path));
        QSignalSpy asked(&server, &ControlServer::disconnectRequested);
        Client client(_path);
        control_channel::writeMessage(client.socket, request("disconnect"));
        QTRY_COMPARE(asked.count(), 1);
        // Gives an answer sent too early time to arrive; without the pause, the check for no
        // answer could pass by being too quick.
        QTest::qWait(50);
        QVERIFY(!client.socket.canReadLine());
        server.finish();
        const std::optional<QJsonObject> answer = client.next();
        QVERIFY(answer);
        QCOMPARE(answer->value("disconnected").toBool(), true);
        QVERIFY(client.ended());
    }

    void logSnapshotThenFollow() {
        ControlServer server([this] { return _status; }, _log);
        QVERIFY(server.listen(_path));
        _log.i("before password=hunter2");

        Client snapshot(_path);
        control_channel::writeMessage(snapshot.socket, request("log"));
        const std::optional<QJsonObject> old = snapshot.next();
        QVERIFY(old);
        // The log keeps secrets masked; the channel passes on only what it keeps.
        QCOMPARE(old->value("message").toString(), "before password=***");
        QVERIFY(snapshot.ended());

        Client follower(_path);
        control_channel::writeMessage(follower.socket, request("log", true));
        // A follower first receives the entries already kept, so the older one has to be taken
        // before the new one is looked for.
        QCOMPARE(follower.next()->value("message").toString(), "before password=***");
        _log.w("after");
        const std::optional<QJsonObject> fresh = follower.next();
        QVERIFY(fresh);
        QCOMPARE(fresh->value("message").toString(), "after");
        QCOMPARE(fresh->value("level").toString(), "warn");
        QCOMPARE(fresh->value("tag").toString(), "Tunnel");
        // Without this the connection would stay open, since a follower keeps waiting for more
        // entries.
        server.finish();
        QVERIFY(follower.ended());
    }

    // Nonsense and floods are dropped without harm to the next request.
    void badRequestsAreDropped_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("answered");
        QTest::newRow("not json") << QByteArray("hello\n") << true;
        QTest::newRow("unknown request") << QByteArray("{\"request\":\"shell\"}\n") << true;
        QTest::newRow("an array") << QByteArray("[1,2]\n") << true;
        // Ten bytes over the limit and no newline, so the server cannot wait for the line to end
        // and has to drop the connection.
        QTest::newRow("endless line") << QByteArray(control_channel::kMaxLine + 10, 'x') << false;
    }

    void badRequestsAreDropped() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, answered);
        ControlServer server([this] { return _status; }, _log);
        QVERIFY(server.listen(_path));
        QSignalSpy asked(&server, &ControlServer::disconnectRequested);
        {
            Client bad(_path);
            QVERIFY(bad.socket.waitForConnected(2000));
            // Written as raw bytes, since writeMessage() takes a JSON object and could not send
            // these.
            bad.socket.write(bytes);
            bad.socket.flush();
            const std::optional<QJsonObject> answer = bad.next();
            if (answered) {
                QVERIFY(answer);
                QCOMPARE(answer->value("error").toString(), "unknown request");
            }
            QVERIFY(bad.ended());
        }
        // None of the rows may be taken for a request to disconnect.
        QCOMPARE(asked.count(), 0);
        Client good(_path);
        control_channel::writeMessage(good.socket, request("status"));
        QCOMPARE(good.next(), std::optional(_status));
    }

    // Even where the socket file is open to others (a lax file system, a wrong mode), a
    // process of another user gets nothing.
    void anotherUsersProcessGetsNothing() {
        if (geteuid() != 0) QSKIP("needs root to act as another user");
        ControlServer server([this] { return _status; }, _log);
        QVERIFY(server.listen(_path));
        // Opens the folders as well as the socket. Otherwise the file system would stop the other
        // user, the child would exit with 4, and the server's own check would not be reached.
        for (const QString& path : {_home->path(), qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
            QVERIFY(chmod(QFile::encodeName(path).constData(), 0755) == 0);
        }
        QVERIFY(chmod(QFile::encodeName(_path).constData(), 0777) == 0);
        // Empty means that the child did connect and ended normally, yet read nothing.
        QCOMPARE(answerToAnotherUser(_path), QByteArray());
        // The same request from this user is answered.
        Client own(_path);
        control_channel::writeMessage(own.socket, request("status"));
        QCOMPARE(own.next(), std::optional(_status));
    }
};

QTEST_GUILESS_MAIN(ControlServerTest)
#include "control_server_test.moc"
