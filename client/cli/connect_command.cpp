/*
 * Runs connect from start to finish: takes the user's tunnel hold, picks the profile and the
 * password, brings the tunnel up and waits for a stop request. runConnect takes and releases the
 * hold, while connectAndHold does the steps between and returns an Outcome instead of exiting, so
 * the release stands in one place. Holder merges the stop signals and the loss of the hold into
 * one future, which is polled between steps and awaited once the tunnel runs.
 */
#include "cli/connect_command.h"

#include <QCoroFuture>
#include <QPromise>
#include <cstdio>
#include <variant>

#include "app/providers.h"
#include "cli/password_input.h"
#include "cli/stop_signals.h"
#include "control/tunnel_hold.h"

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
        // An id match wins at once, even over a profile met earlier whose name is the same word;
        // names are weighed only after the whole list has been searched.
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
    // Whatever this yields is final: without a password on standard input the store and the
    // terminal are not tried, and connectAndHold ends with noPassword.
    if (command.passwordStdin) co_return password_input::fromStandardInput();
    std::optional<QString> stored = co_await repo->password(profile.id);
    if (stored && !stored->isEmpty()) co_return stored;
    // Without a terminal there is nobody to ask, so a script gets an error instead of a prompt.
    if (!password_input::onTerminal()) co_return std::nullopt;
    co_return password_input::prompt(
        QStringLiteral("Password for %1 at %2: ").arg(profile.username, profile.name));
}

// The stop signals of one run and the user's tunnel hold it keeps: a disconnect asked for on
// the hold's socket ends the tunnel (the providers see to it) and with it the run.
class Holder {
  public:
    explicit Holder(TunnelHold& hold) : _hold(hold) {
        _stop->start();
        QObject::connect(&_hold, &TunnelHold::released, [this] { _stopNow(); });
        QObject::connect(&_signals, &StopSignals::stopRequested, [this] { _stopNow(); });
    }

    bool stopWanted() const { return _stop->future().isFinished(); }
    QFuture<void> stopped() const { return _stop->future(); }

  private:
    void _stopNow() {
        // Both sources can fire in one run, so only the first request finishes the promise.
        if (!stopWanted()) _stop->finish();
    }

    TunnelHold& _hold;
    std::shared_ptr<QPromise<void>> _stop = std::make_shared<QPromise<void>>();
    StopSignals _signals;
};

// The command is copied into the coroutine, but providers and holder are plain pointers that must
// outlive it; runConnect keeps its Holder alive by awaiting the result.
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

    // A stop may have come while the password was fetched; connecting has not begun, so there is
    // no tunnel to take down.
    if (holder->stopWanted()) co_return Outcome{ExitCode::failed, QStringLiteral("interrupted")};
    const std::shared_ptr<TunnelController> controller = providers->tunnelProvider().read();
    co_await controller->connect(profile, *password);
    // The result is read from the controller's view, so a plain return from connect does not mean
    // success.
    if (controller->view().state != TunnelState::running) {
        const QString why = controller->view().lastError.value_or(QStringLiteral("unknown error"));
        co_return Outcome{ExitCode::failed, QStringLiteral("connection failed: ") + why};
    }
    // A stop that came during the connect is acted on here: the new tunnel is taken down again,
    // and since that end was asked for, the status is ok.
    if (holder->stopWanted()) {
        co_await controller->disconnect();
        co_return Outcome{ExitCode::ok, QStringLiteral("disconnected")};
    }
    say(QStringLiteral("connected to %1 (%2); Ctrl-C or `nerova-cli disconnect` ends it")
            .arg(profile.name, profile.serverAddr));
    const QFuture<void> stopped = holder->stopped();
    // Suspends the coroutine while the event loop runs on and delivers the request that finishes
    // the future.
    co_await stopped;
    // A disconnect on the socket has ended the tunnel already.
    if (providers->tunnelHold()->held()) co_await controller->disconnect();
    co_return Outcome{ExitCode::ok, QStringLiteral("disconnected")};
}

}  // namespace

QCoro::Task<int> runConnect(CliCommand command, Providers* providers) {
    // Taken before anything is asked, so a second connect ends at once.
    TunnelHold& hold = *providers->tunnelHold();
    // An empty result means the hold is taken; a refusal tells a holder elsewhere (status 6) from
    // other causes (status 1).
    if (const std::optional<TunnelHold::Refusal> refused = hold.take()) {
        say(refused->message);
        co_return exitStatus(refused->heldElsewhere ? ExitCode::alreadyRunning : ExitCode::failed);
    }
    Holder holder(hold);
    Outcome outcome{ExitCode::failed, {}};
    try {
        outcome = co_await connectAndHold(command, providers, &holder);
    } catch (const std::exception& error) {
        // Turned into an Outcome so that the release below still runs.
        outcome = Outcome{ExitCode::failed, QString::fromUtf8(error.what())};
    }
    hold.release();
    if (!outcome.message.isEmpty()) say(outcome.message);
    co_return exitStatus(outcome.code);
}
