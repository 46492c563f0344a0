// Following the engine's state and counters while a tunnel exists.
#include <algorithm>

#include "domain/tunnel_controller.h"
#include "domain/tunnel_support.h"

using namespace tunnel_support;

namespace {

constexpr qint64 kMaxStepBytes = qint64(1) << 30;

// Bytes counted since the previous reading: 0 when the counter went back, at most 2^30.
qint64 stepBytes(qint64 now, qint64 before) {
    if (now <= before) return 0;
    const quint64 step = quint64(now) - quint64(before);
    return qint64(std::min<quint64>(step, kMaxStepBytes));
}

QList<qint64> withReading(QList<qint64> history, qint64 rate) {
    history.append(rate);
    if (history.size() > TunnelStats::kHistoryLength) history.removeFirst();
    return history;
}

}  // namespace

QCoro::Task<> TunnelController::refreshState() {
    const quint64 epoch = _epoch;
    const std::shared_ptr<PelixBridge> sdk = _sdk();
    const int code = co_await sdk->getState();
    if (epoch != _epoch) co_return;
    const TunnelState state = tunnelStateFromCode(code);
    if (state == _view.state) co_return;
    if (state == TunnelState::loggedOut) {
        const std::optional<QString> error = co_await sdk->getLastError();
        if (epoch != _epoch) co_return;
        // The engine keeps its last error for ever; one it already held when the tunnel came
        // up (a typo'd password, a refused stop) says nothing about this drop.
        if (error && !error->isEmpty() && error != _errorAtStart) {
            _warn(QStringLiteral("unexpected disconnect: ") + *error);
            _publish(_view.copyWith(
                {.state = state, .lastError = _friendly(QStringLiteral("runtime"), error)}));
            co_return;
        }
    }
    if (state == TunnelState::running) {
        // Back up after the engine's own reconnection: the drop's message no longer holds.
        const std::optional<QString> error = co_await sdk->getLastError();
        if (epoch != _epoch) co_return;
        _errorAtStart = error;
        _publish(_view.copyWith({.state = state, .lastError = kNoError}));
        co_return;
    }
    _publish(_view.copyWith({.state = state}));
}

void TunnelController::_startTicker() {
    _cancelTicker();
    _ticker = new QTimer(this);
    _ticker->setInterval(std::chrono::seconds(1));
    // Ticks are not serialised: each one publishes what it read.
    QObject::connect(_ticker, &QTimer::timeout, this, [this] { _tick(); });
    _ticker->start();
}

void TunnelController::_cancelTicker() {
    // Reads still in flight belong to the tunnel being left; they must not reach the view.
    ++_epoch;
    if (!_ticker) return;
    _ticker->stop();
    _ticker->deleteLater();
    _ticker = nullptr;
}

QCoro::Task<> TunnelController::_tick() {
    const quint64 epoch = _epoch;
    co_await refreshState();
    if (epoch != _epoch) co_return;
    // A drop keeps the ticker: the engine reconnects by itself, and the view follows it until
    // the tunnel runs again or the user disconnects or connects anew.
    if (_view.state != TunnelState::running) co_return;
    const std::shared_ptr<PelixBridge> sdk = _sdk();
    const PelixStats counters = co_await sdk->readStats();
    if (epoch != _epoch) co_return;
    const qint64 rxStep = stepBytes(counters.rxBytes, _lastRx);
    const qint64 txStep = stepBytes(counters.txBytes, _lastTx);
    _lastRx = counters.rxBytes;
    _lastTx = counters.txBytes;
    // A tick counts as exactly one second.
    const TunnelStats& previous = _view.stats;
    _publish(_view.copyWith(
        {.stats = TunnelStats{counters.rxBytes, counters.txBytes, rxStep * 8, txStep * 8,
                              withReading(previous.rxHistory, rxStep * 8),
                              withReading(previous.txHistory, txStep * 8), previous.startedAt}}));
}
