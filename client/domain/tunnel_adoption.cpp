// Adopting a tunnel that the engine already holds.
#include <QCoroFuture>
#include <QScopeGuard>

#include "data/repositories/config_repo.h"
#include "data/repositories/settings_repo.h"
#include "domain/tunnel_controller.h"
#include "domain/tunnel_support.h"

using namespace tunnel_support;

// Started by the constructor. An engine that holds a login is adopted through syncFromNative(); a
// logged-out engine beside a live service leads to a new connect with the last active profile;
// with neither, nothing happens.
QCoro::Task<> TunnelController::_restoreFromNative() {
    try {
        const std::shared_ptr<PelixBridge> sdk = _sdk();
        const int code = co_await sdk->getState();
        const TunnelState state = tunnelStateFromCode(code);
        if (state != TunnelState::loggedOut) {
            co_await syncFromNative();
            _info(QStringLiteral("restored native state: ") + tunnelStateText(state));
            co_return;
        }
        const bool serviceAlive = co_await sdk->isVpnActive();
        if (!serviceAlive) co_return;
        // "SDK" is the engine library; the line keeps the wording the client's logs have always
        // had, so searches of saved logs still find it.
        _warn(QStringLiteral("tunnel service alive but SDK loggedOut, attempting auto-reconnect"));
        const std::optional<Target> target = co_await _lastActiveTarget();
        // Not awaited: the connect carries on after this coroutine ends, with its own copies of
        // the arguments, and its exceptions do not reach the catch below.
        if (target) connect(target->profile, target->password);
    } catch (const std::exception& error) {
        _warn(QStringLiteral("restore failed: ") + errorText(error));
    }
}

// Callers that arrive during a sync wait for that same one, so two never run side by side.
QCoro::Task<> TunnelController::syncFromNative() {
    QFuture<void> pending;
    if (_sync) {
        pending = *_sync;
    } else {
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        pending = done->future();
        // Stored before the start, because _runSync() runs at once up to its first wait and may
        // finish there. Stored afterwards, a finished sync would stay in _sync and no later one
        // would start.
        _sync = pending;
        _runSync(done);
    }
    co_await pending;
}

QCoro::Task<> TunnelController::_runSync(std::shared_ptr<QPromise<void>> done) {
    // Runs on every way out, exceptions included, so waiters are always released. _sync is emptied
    // first, so nobody they wake finds the finished sync still stored.
    const auto settle = qScopeGuard([this, done] {
        _sync.reset();
        done->finish();
    });
    co_await _doSync();
}

bool TunnelController::_adoptionBlocked() const {
    return _connecting || _view.state != TunnelState::loggedOut;
}

QCoro::Task<> TunnelController::_doSync() {
    if (_adoptionBlocked()) co_return;
    try {
        const std::shared_ptr<PelixBridge> sdk = _sdk();
        const int code = co_await sdk->getState();
        const TunnelState state = tunnelStateFromCode(code);
        if (state == TunnelState::loggedOut || state == TunnelState::stopping) co_return;
        // A connect may have begun during the wait. The same test follows the later waits, and
        // from there to the publish nothing suspends, so an adoption cannot overwrite a connect's
        // view.
        if (_adoptionBlocked()) co_return;

        const std::shared_ptr<SettingsRepo> settings = co_await _deps.settingsRepo();
        std::optional<QString> id = settings->load().lastActiveConfigId;
        if (id) {
            const std::shared_ptr<ConfigRepo> configs = _deps.configRepo();
            const std::optional<ConfigProfile> profile = co_await configs->find(*id);
            // The profile may have been deleted since; the tunnel is then adopted without an
            // active id.
            if (!profile) id.reset();
        }
        const PelixStats counters = co_await sdk->readStats();
        const std::optional<QString> errorNow = co_await sdk->getLastError();
        if (_adoptionBlocked()) co_return;

        _errorAtStart = errorNow;

        _lastRx = counters.rxBytes;
        _lastTx = counters.txBytes;
        // startedAt is the moment of adoption, while the byte counts include traffic from before
        // it.
        _publish(TunnelView{
            state, id,
            TunnelStats{
                .rxBytes = counters.rxBytes, .txBytes = counters.txBytes, .startedAt = nowMs()},
            std::nullopt});
        _startTicker();
        _info(QStringLiteral("adopted external tunnel state: ") + tunnelStateText(state));
    } catch (const std::exception& error) {
        _warn(QStringLiteral("sync from native failed: ") + errorText(error));
    }
}
