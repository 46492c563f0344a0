#include "cli/connect_command.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QLockFile>
#include <QPromise>
#include <cstdio>
#include <variant>

#include "app/providers.h"
#include "cli/cli_report.h"
#include "cli/control_channel.h"
#include "cli/control_server.h"
#include "cli/password_input.h"
#include "cli/stop_signals.h"

namespace {

void say(const QString& text) {
    std::fprintf(stderr, "nerova-cli: %s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

struct Outcome {
    ExitCode code;
    QString message;
};

// The profile whose id is the word, else the one profile with that name.
std::variant<ConfigProfile, Outcome> pickProfile(const QList<ConfigProfile>& profiles,
                                                 const QString& word) {
    QList<ConfigProfile> named;
    for (const ConfigProfile& p : profiles) {
        if (p.id == word) return p;
        if (p.name == word) named.append(p);
    }
    if (named.size() == 1) return named.first();
    if (named.isEmpty()) {
        return Outcome{
            ExitCode::noProfile,
            QStringLiteral("no saved profile is named '%1' (see nerova-cli list)").arg(word)};
    }
    QStringList ids;
    for (const ConfigProfile& p : named) ids.append(p.id);
    return Outcome{ExitCode::noProfile,
                   QStringLiteral("%1 profiles are named '%2': give the id instead (%3)")
                       .arg(named.size())
                       .arg(word, ids.join(QStringLiteral(", ")))};
}

// The password: standard input when asked for, else the credential store, else the terminal.
QCoro::Task<std::optional<QString>> pickPassword(CliCommand command, ConfigProfile profile,
                                                 std::shared_ptr<ConfigRepo> repo) {
    if (command.passwordStdin) co_return password_input::fromStandardInput();
    std::optional<QString> stored = co_await repo->password(profile.id);
    if (stored && !stored->isEmpty()) co_return stored;
    if (!password_input::onTerminal()) co_return std::nullopt;
    co_return password_input::prompt(
        QStringLiteral("Password for %1 at %2: ").arg(profile.username, profile.name));
}

// The control socket and the stop signals of one run, and what status tells of its tunnel.
class Holder {
  public:
    Holder(Providers& providers, std::shared_ptr<TunnelController> controller)
        : _controller(std::move(controller)),
          _server([this] { return _status(); }, providers.log()) {
        _stop->start();
        QObject::connect(&_server, &ControlServer::disconnectRequested, [this] { _stopNow(); });
        QObject::connect(&_signals, &StopSignals::stopRequested, [this] { _stopNow(); });
    }

    std::optional<Outcome> listen() {
        if (_server.listen(control_channel::socketPath())) return std::nullopt;
        return Outcome{ExitCode::failed,
                       QStringLiteral("cannot open the control socket: ") + _server.errorString()};
    }

    void setProfile(const ConfigProfile& profile) { _profile = profile; }
    bool stopWanted() const { return _stop->future().isFinished(); }
    QFuture<void> stopped() const { return _stop->future(); }
    // Answers the disconnect requests and lets followers of the log go.
    void finish() { _server.finish(); }

  private:
    QJsonObject _status() const {
        return cli_report::statusObject(_controller->view(), _profile,
                                        QCoreApplication::applicationPid());
    }
    void _stopNow() {
        if (!stopWanted()) _stop->finish();
    }

    std::shared_ptr<TunnelController> _controller;
    std::optional<ConfigProfile> _profile;
    std::shared_ptr<QPromise<void>> _stop = std::make_shared<QPromise<void>>();
    ControlServer _server;
    StopSignals _signals;
};

QCoro::Task<Outcome> connectAndHold(CliCommand command, Providers* providers, Holder* holder) {
    const std::shared_ptr<ConfigRepo> repo = providers->configRepoProvider().read();
    const QList<ConfigProfile> profiles = co_await repo->list();
    const auto picked = pickProfile(profiles, command.profile);
    if (const auto* failure = std::get_if<Outcome>(&picked)) co_return *failure;
    const ConfigProfile profile = std::get<ConfigProfile>(picked);
    if (profile.username.isEmpty()) {
        co_return Outcome{ExitCode::noPassword,
                          QStringLiteral("profile '%1' has no user name: sign in once in the "
                                         "Nerova window to save it")
                              .arg(profile.name)};
    }
    const std::optional<QString> password = co_await pickPassword(command, profile, repo);
    if (!password || password->isEmpty()) {
        co_return Outcome{ExitCode::noPassword,
                          QStringLiteral("no password for '%1': none is stored; give it with "
                                         "--password-stdin or run on a terminal")
                              .arg(profile.name)};
    }

    if (holder->stopWanted()) co_return Outcome{ExitCode::failed, QStringLiteral("interrupted")};
    if (const std::optional<Outcome> failure = holder->listen()) co_return *failure;
    holder->setProfile(profile);
    const std::shared_ptr<TunnelController> controller = providers->tunnelProvider().read();
    co_await controller->connect(profile, *password);
    if (holder->stopWanted()) {
        co_await controller->disconnect();
        co_return Outcome{ExitCode::ok, QStringLiteral("disconnected")};
    }
    if (controller->view().state != TunnelState::running) {
        const QString why = controller->view().lastError.value_or(QStringLiteral("unknown error"));
        co_return Outcome{ExitCode::failed, QStringLiteral("connection failed: ") + why};
    }
    say(QStringLiteral("connected to %1 (%2); Ctrl-C or `nerova-cli disconnect` ends it")
            .arg(profile.name, profile.serverAddr));
    const QFuture<void> stopped = holder->stopped();
    co_await stopped;
    co_await controller->disconnect();
    co_return Outcome{ExitCode::ok, QStringLiteral("disconnected")};
}

}  // namespace

QCoro::Task<int> runConnect(CliCommand command, Providers* providers) {
    const QString lockPath = control_channel::lockPath();
    if (lockPath.isEmpty()) {
        say(QStringLiteral("no runtime folder (XDG_RUNTIME_DIR) for the control socket"));
        co_return exitStatus(ExitCode::failed);
    }
    // A lock left by a process that is gone is taken over.
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            say(QStringLiteral("cannot take %1").arg(lockPath));
            co_return exitStatus(ExitCode::failed);
        }
        qint64 pid = 0;
        QString host;
        QString app;
        lock.getLockInfo(&pid, &host, &app);
        say(QStringLiteral("another nerova-cli (pid %1) already holds a tunnel").arg(pid));
        co_return exitStatus(ExitCode::alreadyRunning);
    }
    const std::shared_ptr<TunnelController> controller = providers->tunnelProvider().read();
    Holder holder(*providers, controller);
    Outcome outcome{ExitCode::failed, {}};
    try {
        outcome = co_await connectAndHold(command, providers, &holder);
    } catch (const std::exception& error) {
        outcome = Outcome{ExitCode::failed, QString::fromUtf8(error.what())};
    }
    holder.finish();
    if (!outcome.message.isEmpty()) say(outcome.message);
    co_return exitStatus(outcome.code);
}
