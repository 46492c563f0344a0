/*
 * Drives the engine through a tunnel's life and publishes each step as a new view. connect() runs
 * clean-up, init, kill switch, login and start in that order, and a non-zero answer from init,
 * login or start ends the attempt. Other methods can run at each wait, so _connecting turns away a
 * second connect and blocks adoption, while _sync lets a connect wait for a sync under way. The
 * constructor looks for a tunnel to adopt; later, becoming active triggers a sync and waking from
 * sleep asks the engine to reconnect.
 */
#include "domain/tunnel_controller.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QScopeGuard>

#include "data/repositories/config_repo.h"
#include "data/repositories/settings_repo.h"
#include "data/sources/log_sink.h"
#include "domain/resume_hook.h"
#include "domain/tunnel_support.h"

using namespace tunnel_support;

namespace {

// The engine binds its socket to this "host:port": any local address, a port the system picks.
const QString kListenAddr = QStringLiteral("0.0.0.0:0");
// Shown as it stands; it names the client's own limit, unlike the engine's "连接超时".
const QString kLoginTimeoutMessage = QStringLiteral("连接超时（15s 无响应）");
// Shown when claimTunnel refuses; the reason it returns goes to the log.
const QString kHeldElsewhereMessage =
    QStringLiteral("另一个 Nerova 程序（窗口或 nerova-cli）已连接隧道，请先断开它");

// Settles the outcome with the login's result unless the time limit settled it first.
QCoro::Task<> settleLogin(QCoro::Task<int> login,
                          std::shared_ptr<QPromise<std::optional<int>>> outcome) {
    try {
        const int result = co_await login;
        // The limit does not cancel the login, so a late answer still arrives here and is dropped.
        if (outcome->future().isFinished()) co_return;
        outcome->addResult(result);
    } catch (...) {
        if (outcome->future().isFinished()) co_return;
        // Rethrown by the co_await in _loginWithin(), and so passed on to connect().
        outcome->setException(std::current_exception());
    }
    outcome->finish();
}

}  // namespace

TunnelController::TunnelController(TunnelControllerDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    // Not awaited, but it runs inside this constructor up to its first wait, so _deps must be
    // complete by now.
    _restoreFromNative();
    QObject* lifecycle = _deps.lifecycle ? _deps.lifecycle : QCoreApplication::instance();
    _lifecycle = new ResumeHook(
        lifecycle, [this] { syncFromNative(); }, _deps.sleep, [this] { reestablish(); }, this);
}

TunnelController::~TunnelController() = default;

// Refusals and non-zero engine answers do not throw: they end in a loggedOut view with a message,
// so callers read the view for the outcome. A call during another connect is dropped and leaves
// the view alone.
QCoro::Task<> TunnelController::connect(ConfigProfile profile, QString password) {
    if (_connecting) {
        _warn(QStringLiteral("connect ignored: another connect in flight"));
        co_return;
    }
    // Set before the first wait, so neither a second connect nor an adoption can slip in during
    // it. The guard clears it on every way out.
    _connecting = true;
    const auto done = qScopeGuard([this] { _connecting = false; });
    if (_sync) {
        const QFuture<void> pending = *_sync;
        // The sync sees _connecting at its next check and gives up; waiting keeps its engine reads
        // apart from this attempt. The future is copied because the sync empties _sync when it
        // ends.
        co_await pending;
    }
    if (_deps.claimTunnel) {
        const std::optional<QString> refused = _deps.claimTunnel(profile);
        if (refused) {
            _warn(QStringLiteral("connect refused: ") + *refused);
            _publish(_view.copyWith(
                {.state = TunnelState::loggedOut, .lastError = kHeldElsewhereMessage}));
            // Leaves before giveBack exists, so a claim that was refused is not released.
            co_return;
        }
    }
    // A disconnect during the attempt leaves giving it back to the attempt's end.
    const auto giveBack = qScopeGuard([this] {
        // Judged by the view at the end: a failed login has published loggedOut and gives the
        // claim back, a running tunnel keeps it. Guards unwind in reverse order, so _connecting is
        // still set here.
        if (_view.state != TunnelState::running) _releaseTunnel();
    });
    _info(QStringLiteral("connect ") + profile.name);
    // The draft takes these values before the outcome is known, so they remain after a failed
    // login.
    _deps.replaceLoginDraft(LoginDraft{profile.username, password, profile.id});
    // An earlier tunnel's ticker would read this attempt's passing states into its view.
    _cancelTicker();
    _publish(_view.copyWith(
        {.state = TunnelState::logging, .activeId = profile.id, .lastError = kNoError}));
    co_await _clearLeftoverLogin();

    const std::shared_ptr<PelixBridge> sdk = _sdk();
    const int initResult =
        co_await sdk->init(profile.serverAddr, kListenAddr, profile.interfaceName, false);
    if (initResult != 0) {
        co_await _fail(QStringLiteral("init"));
        co_return;
    }
    // The switch applies to the engine of the last init, so it has to follow init; placed before
    // the login, it is set by the time the tunnel starts.
    co_await _applyKillSwitch();
    const std::optional<int> loginResult = co_await _loginWithin(profile, password);
    // Empty means the time limit passed; a refusal by the engine is a non-zero number and is
    // handled below.
    if (!loginResult) {
        _warn(QStringLiteral("login timeout"));
        // Queued behind the abandoned login, so these finish only once it has returned.
        co_await sdk->stop();
        co_await sdk->logout();
        _publish(
            _view.copyWith({.state = TunnelState::loggedOut, .lastError = kLoginTimeoutMessage}));
        co_return;
    }
    if (*loginResult != 0) {
        co_await _fail(QStringLiteral("login"));
        co_return;
    }
    const int startResult = co_await sdk->start();
    if (startResult != 0) {
        co_await _fail(QStringLiteral("start"));
        // A login left behind keeps its heartbeat, and would be adopted as a live tunnel.
        co_await sdk->logout();
        co_return;
    }
    const std::optional<QString> errorNow = co_await sdk->getLastError();
    _errorAtStart = errorNow;
    // Fresh stats, so an earlier tunnel's counts and start time are not carried over.
    _publish(_view.copyWith({.state = TunnelState::running,
                             .stats = TunnelStats{.startedAt = nowMs()},
                             .lastError = kNoError}));
    _startTicker();
    // Saved once the tunnel has started, so a failed attempt does not change which profile
    // reconnect() picks.
    co_await _saveLastActive(profile.id);
    _info(QStringLiteral("connected"));
}

// An unreadable setting counts as off, and a non-zero answer from the engine is logged without
// ending the connect.
QCoro::Task<> TunnelController::_applyKillSwitch() {
    bool wanted = false;
    try {
        const std::shared_ptr<SettingsRepo> settings = co_await _deps.settingsRepo();
        wanted = settings->load().killSwitch;
    } catch (const std::exception& error) {
        _warn(QStringLiteral("kill switch setting unreadable: ") + errorText(error));
    }
    // A fresh engine starts with it off.
    if (!wanted) co_return;
    const std::shared_ptr<PelixBridge> sdk = _sdk();
    const int result = co_await sdk->setKillSwitch(true);
    if (result == 0) co_return;
    // The tunnel itself still works: connect without it, and say why in the log.
    const std::optional<QString> error = co_await sdk->getLastError();
    _warn(QStringLiteral("kill switch unavailable: ") + error.value_or(QStringLiteral("null")));
}

QCoro::Task<> TunnelController::_clearLeftoverLogin() {
    try {
        const std::shared_ptr<PelixBridge> sdk = _sdk();
        const int code = co_await sdk->getState();
        // Codes 1 to 4 settle it without a second question. For another code, such as 0, the
        // service decides: if it is alive, stop and logout still run.
        bool leftover = code >= 1 && code <= 4;
        if (!leftover) leftover = co_await sdk->isVpnActive();
        if (leftover) {
            co_await sdk->stop();
            co_await sdk->logout();
        }
    } catch (const std::exception&) {
        // A failed clean-up is no reason not to try the login.
    }
}

// The login and a timer race to settle one shared promise, and the first wins. A login answer of 0
// arrives as an optional holding 0, the timer's as an empty one, and a login exception is rethrown
// here.
QCoro::Task<std::optional<int>> TunnelController::_loginWithin(ConfigProfile profile,
                                                               QString password) {
    auto outcome = std::make_shared<QPromise<std::optional<int>>>();
    outcome->start();
    const QFuture<std::optional<int>> result = outcome->future();
    // With this as context, the timer does not fire once the controller is gone. It is not
    // cancelled by an early answer, so it must check for one before settling.
    QTimer::singleShot(_deps.loginLimit, this, [outcome] {
        if (outcome->future().isFinished()) return;
        outcome->addResult(std::nullopt);
        outcome->finish();
    });
    const std::shared_ptr<PelixBridge> sdk = _sdk();
    // Not awaited, so the login can outlast the limit; its share of outcome keeps the promise
    // alive until then.
    settleLogin(sdk->login(profile.username, password, profile.mtu), outcome);
    co_return co_await result;
}

// Belongs directly after the failed call, since a further engine call could replace the last
// error. The log gets the engine's own text, the view the one from _friendly().
QCoro::Task<> TunnelController::_fail(QString stage) {
    const std::shared_ptr<PelixBridge> sdk = _sdk();
    const std::optional<QString> error = co_await sdk->getLastError();
    _warn(stage + QStringLiteral(" failed: ") + error.value_or(QStringLiteral("null")));
    _publish(
        _view.copyWith({.state = TunnelState::loggedOut, .lastError = _friendly(stage, error)}));
}

QCoro::Task<> TunnelController::disconnect() {
    _info(QStringLiteral("disconnect"));
    // Stopped before the wait, so no new tick starts while the logout is pending.
    _cancelTicker();
    const std::shared_ptr<PelixBridge> sdk = _sdk();
    co_await sdk->logout();
    // The logout's result is not consulted: the view returns to its defaults, without an active id
    // or stats.
    _publish(TunnelView{});
    if (!_connecting) _releaseTunnel();
}

void TunnelController::_releaseTunnel() {
    // The hook is optional, as claimTunnel is.
    if (_deps.releaseTunnel) _deps.releaseTunnel();
}

QCoro::Task<> TunnelController::reestablish() {
    // No tunnel followed, or a connect under way that makes a fresh one anyway.
    if (!_ticker || _connecting) co_return;
    _info(QStringLiteral("woke from sleep: re-establishing the tunnel"));
    try {
        const std::shared_ptr<PelixBridge> sdk = _sdk();
        // Neither answer changes the view here; a refusal or an exception is just logged.
        const int result = co_await sdk->reconnect();
        if (result == 0) co_return;
        const std::optional<QString> error = co_await sdk->getLastError();
        _warn(QStringLiteral("re-establish refused: ") + error.value_or(QStringLiteral("null")));
    } catch (const std::exception& error) {
        _warn(QStringLiteral("re-establish failed: ") + errorText(error));
    }
}

// True means that a tunnel was found or a connect was tried, not that it succeeded: a login
// refused by the engine still gives true. False means no usable last profile, or an exception.
QCoro::Task<bool> TunnelController::reconnect() {
    try {
        co_await syncFromNative();
        if (_view.state != TunnelState::loggedOut) co_return true;
        const std::optional<Target> target = co_await _lastActiveTarget();
        if (!target) co_return false;
        co_await connect(target->profile, target->password);
        co_return true;
    } catch (const std::exception& error) {
        _warn(QStringLiteral("reconnect failed: ") + errorText(error));
    }
    co_return false;
}

// Needs a saved id, a profile that still exists and a non-empty user name and password; if one is
// missing, there is no target.
QCoro::Task<std::optional<TunnelController::Target>> TunnelController::_lastActiveTarget() {
    const std::shared_ptr<SettingsRepo> settings = co_await _deps.settingsRepo();
    const std::optional<QString> id = settings->load().lastActiveConfigId;
    if (!id) co_return std::nullopt;
    const std::shared_ptr<ConfigRepo> configs = _deps.configRepo();
    const std::optional<ConfigProfile> profile = co_await configs->find(*id);
    if (!profile) co_return std::nullopt;
    const Credentials credentials = co_await configs->credFor(*id);
    if (credentials.user.isEmpty() || credentials.password.isEmpty()) co_return std::nullopt;
    // The user name comes from the stored credentials and replaces the one in the listed profile.
    const ConfigProfile withUser = profile->copyWith({.username = credentials.user});
    co_return Target{withUser, credentials.password};
}

// A failure ends in a warning, because the tunnel is already up when connect() calls this.
QCoro::Task<> TunnelController::_saveLastActive(QString id) {
    try {
        const std::shared_ptr<SettingsRepo> settingsRepo = co_await _deps.settingsRepo();
        // Loaded afresh, so the save changes one field and keeps the others as they are now.
        const AppSettings settings = settingsRepo->load();
        if (settings.lastActiveConfigId == id) co_return;
        // Built apart from the co_await: GCC 12 destroys such temporaries twice.
        const AppSettings changed =
            settings.copyWith({.lastActiveConfigId = std::optional<QString>(id)});
        co_await settingsRepo->save(changed);
    } catch (const std::exception& error) {
        _warn(QStringLiteral("save lastActiveConfigId failed: ") + errorText(error));
    }
}

// Ends the resume and wake callbacks and the ticker, then silences viewChanged(). Coroutines still
// waiting are not cancelled.
void TunnelController::dispose() {
    delete _lifecycle;
    _cancelTicker();
    _disposed = true;
}

void TunnelController::_publish(TunnelView view) {
    // Stored before the signal, so a slot that reads the view sees the new one. After dispose() a
    // late coroutine still updates it, without a signal.
    _view = std::move(view);
    if (!_disposed) emit viewChanged();
}

void TunnelController::_info(const QString& message) const {
    // The log pointer is used unchecked here and in _warn(), so the deps must supply one.
    _deps.log->i(message);
}

void TunnelController::_warn(const QString& message) const {
    _deps.log->w(message);
}
