/*
 * Carries out status, disconnect and log by asking the process that holds the tunnel, and list by
 * reading the saved profiles. The first three block on the socket: ask connects and sends the
 * request, nextMessage waits for a reply line under a deadline, and the result becomes an exit
 * status. A null socket counts as nobody holding a tunnel; for status and disconnect, a connection
 * without a usable reply counts as a holder that did not answer.
 */
#include "cli/instance_commands.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/providers.h"
#include "cli/cli_report.h"
#include "control/control_channel.h"

using namespace std::chrono_literals;

namespace {

// How long the holding process may take to answer; a disconnect waits for the engine's logout.
constexpr std::chrono::milliseconds kReachLimit = 3s;
constexpr std::chrono::milliseconds kAnswerLimit = 10s;
constexpr std::chrono::milliseconds kDisconnectLimit = 60s;

void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    // Flushed each time so that followed log entries reach a pipe as they come, not when a buffer
    // fills.
    std::fflush(stdout);
}

void complain(const QString& text) {
    std::fprintf(stderr, "nerova-cli: %s\n", qUtf8Printable(text));
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

// A connection to the process holding the tunnel with the request sent; none when no process
// listens (none runs, or one was killed and left its socket file).
std::unique_ptr<QLocalSocket> ask(const QJsonObject& request) {
    const QString path = control_channel::socketPath();
    // With no runtime folder there is no socket to try, and callers treat this like a process that
    // is not there.
    if (path.isEmpty()) return nullptr;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    if (!socket->waitForConnected(int(kReachLimit.count()))) return nullptr;
    control_channel::writeMessage(*socket, request);
    return socket;
}

// The next message; none when the connection ends first or the deadline passes.
std::optional<QJsonObject> nextMessage(QLocalSocket& socket, QDeadlineTimer deadline) {
    // Lines already buffered are served before any wait, since one read can bring several. The
    // deadline is a point in time, so a line arriving in pieces does not extend it; for Forever
    // remainingTime() is -1, which waitForReadyRead takes as no limit.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && !socket.canReadLine()) {
            return std::nullopt;
        }
    }
    return control_channel::takeMessage(socket);
}

int notConnected() {
    complain(QStringLiteral("not connected: no process holds a tunnel"));
    return exitStatus(ExitCode::notConnected);
}

int noAnswer() {
    complain(QStringLiteral("the process holding the tunnel did not answer"));
    return exitStatus(ExitCode::failed);
}

}  // namespace

int runStatus(const CliCommand& command) {
    std::optional<QJsonObject> status;
    const auto socket = ask({{QStringLiteral("request"), QStringLiteral("status")}});
    if (socket) {
        status = nextMessage(*socket, QDeadlineTimer(kAnswerLimit));
        if (!status) return noAnswer();
    }
    // status is empty here only when nobody could be reached; the idle object is then printed and
    // the exit status is 3.
    const QJsonObject shown = status.value_or(control_channel::idleStatusObject());
    print(command.json ? compact(shown)
                       : cli_report::statusText(shown, QDateTime::currentMSecsSinceEpoch()));
    return exitStatus(status ? ExitCode::ok : ExitCode::notConnected);
}

int runDisconnect() {
    const auto socket = ask({{QStringLiteral("request"), QStringLiteral("disconnect")}});
    if (!socket) return notConnected();
    const std::optional<QJsonObject> answer =
        nextMessage(*socket, QDeadlineTimer(kDisconnectLimit));
    // A missing or non-boolean value reads as false, so only an explicit true counts as success.
    if (!answer || !answer->value(QStringLiteral("disconnected")).toBool()) return noAnswer();
    return exitStatus(ExitCode::ok);
}

int runLog(const CliCommand& command) {
    const auto socket = ask({{QStringLiteral("request"), QStringLiteral("log")},
                             {QStringLiteral("follow"), command.follow}});
    if (!socket) return notConnected();
    // The holder ends the connection after the last entry, or, when following, when the
    // tunnel ends.
    const QDeadlineTimer deadline =
        command.follow ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(kAnswerLimit);
    // The same deadline serves each pass, so without --follow the 10 seconds cover the whole log,
    // not one entry. A line that is no valid object ends the loop just as a closed connection
    // does.
    while (const std::optional<QJsonObject> entry = nextMessage(*socket, deadline)) {
        print(cli_report::logLine(*entry) + QLatin1Char('\n'));
    }
    return exitStatus(ExitCode::ok);
}

// The command is taken by value because a reference could dangle once the coroutine suspends.
QCoro::Task<int> runList(CliCommand command, Providers* providers) {
    const std::shared_ptr<ConfigRepo> repo = providers->configRepoProvider().read();
    try {
        // Nothing has been printed if this throws, so stdout stays empty on that failure.
        const QList<ConfigProfile> profiles = co_await repo->list();
        print(command.json ? QString::fromUtf8(QJsonDocument(cli_report::profilesArray(profiles))
                                                   .toJson(QJsonDocument::Compact)) +
                                 QLatin1Char('\n')
                           : cli_report::profilesText(profiles));
    } catch (const std::exception& error) {
        complain(QString::fromUtf8(error.what()));
        co_return exitStatus(ExitCode::failed);
    }
    co_return exitStatus(ExitCode::ok);
}
