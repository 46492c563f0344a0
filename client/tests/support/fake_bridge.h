#pragma once

#include <QCoroFuture>
#include <QPromise>
#include <QScopeGuard>
#include <QStringList>
#include <functional>
#include <memory>

#include "domain/pelix_bridge.h"

// An in-memory engine bridge with scripted answers. Like the desktop worker it answers in
// order: a held call keeps every later call waiting until it is released. Unheld calls
// complete at once.
class FakeBridge : public PelixBridge {
  public:
    int state = 0;
    int initResult = 0;
    int loginResult = 0;
    int startResult = 0;
    int killSwitchResult = 0;
    int logoutResult = 0;
    int reconnectResult = 0;
    bool vpnActive = false;
    std::optional<QString> lastError;
    PelixStats stats;
    QString failing;    // the operation that throws BridgeError
    QStringList calls;  // operation and arguments, in the order they were asked

    ~FakeBridge() override {
        // A held call resumed by the gate's end would run in freed objects.
        if (_gate && !_gate->future().isFinished())
            qFatal("FakeBridge: a held call was never released");
    }

    // The next call of `operation` (and all after it) waits until release().
    void hold(const QString& operation) { _held = operation; }
    void release() { _gate->finish(); }
    // Whether a held call waits for release().
    bool holding() const { return _gate && !_gate->future().isFinished(); }

    QCoro::Task<int> init(QString serverAddr, QString listenAddr, QString interfaceName,
                          bool feedInterfaceUpdates) override {
        return _serve<int>(
            QStringLiteral("init"),
            {serverAddr, listenAddr, interfaceName, QString::number(feedInterfaceUpdates)},
            [this] { return initResult; });
    }
    QCoro::Task<int> login(QString username, QString password, int mtu) override {
        return _serve<int>(QStringLiteral("login"), {username, password, QString::number(mtu)},
                           [this] { return loginResult; });
    }
    QCoro::Task<int> setKillSwitch(bool on) override {
        return _serve<int>(QStringLiteral("setKillSwitch"), {QString::number(on)},
                           [this] { return killSwitchResult; });
    }
    QCoro::Task<int> start() override {
        return _serve<int>(QStringLiteral("start"), {}, [this] { return startResult; });
    }
    QCoro::Task<int> stop() override {
        return _serve<int>(QStringLiteral("stop"), {}, [] { return 0; });
    }
    QCoro::Task<int> logout() override {
        return _serve<int>(QStringLiteral("logout"), {}, [this] { return logoutResult; });
    }
    QCoro::Task<int> reconnect() override {
        return _serve<int>(QStringLiteral("reconnect"), {}, [this] { return reconnectResult; });
    }
    QCoro::Task<int> getState() override {
        return _serve<int>(QStringLiteral("getState"), {}, [this] { return state; });
    }
    QCoro::Task<bool> isVpnActive() override {
        return _serve<bool>(QStringLiteral("isVpnActive"), {}, [this] { return vpnActive; });
    }
    QCoro::Task<PelixStats> readStats() override {
        return _serve<PelixStats>(QStringLiteral("readStats"), {}, [this] { return stats; });
    }
    QCoro::Task<std::optional<QString>> getLastError() override {
        return _serve<std::optional<QString>>(QStringLiteral("getLastError"), {},
                                              [this] { return lastError; });
    }

  private:
    // The answer is read when the call is served, not when it is asked. A call asked while an
    // earlier one waits is served after it, as by the desktop worker's queue.
    template <typename T>
    QCoro::Task<T> _serve(QString operation, QStringList arguments, std::function<T()> answer) {
        calls << (arguments.isEmpty() ? operation : operation + ' ' + arguments.join('|'));
        auto served = std::make_shared<QPromise<void>>();
        served->start();
        const std::optional<QFuture<void>> before = _lastServed;
        _lastServed = served->future();
        const auto done = qScopeGuard([served] { served->finish(); });
        if (operation == _held) {
            _held.clear();
            _gate = std::make_shared<QPromise<void>>();
            _gate->start();
        }
        if (before && !before->isFinished()) {
            const QFuture<void> earlier = *before;
            co_await earlier;
        }
        if (_gate && !_gate->future().isFinished()) {
            const QFuture<void> gate = _gate->future();
            co_await gate;
        }
        if (operation == failing) throw BridgeError(operation + QStringLiteral(" broke"));
        co_return answer();
    }

    QString _held;
    std::shared_ptr<QPromise<void>> _gate;
    std::optional<QFuture<void>> _lastServed;
};
