#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

// A failure inside the bridge: a reply of the wrong kind, or a worker-side error.
class BridgeError : public std::runtime_error {
  public:
    explicit BridgeError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The engine's cumulative byte counters since the current login.
struct PelixStats {
    qint64 rxBytes = 0;
    qint64 txBytes = 0;

    bool operator==(const PelixStats&) const = default;
};

// The client's only way into the engine library. No operation blocks the caller:
// each one suspends until the engine has answered. Integer results follow the
// library's convention (0 success; getState yields the engine's state code).
class PelixBridge {
  public:
    virtual ~PelixBridge() = default;

    virtual QCoro::Task<int> init(QString serverAddr, QString listenAddr, QString interfaceName,
                                  bool feedInterfaceUpdates) = 0;
    virtual QCoro::Task<int> login(QString username, QString password, int mtu) = 0;
    // For the engine of the last init: block traffic outside the tunnel while it is wanted
    // but not up. Fails where the system has no kill switch.
    virtual QCoro::Task<int> setKillSwitch(bool on) = 0;
    virtual QCoro::Task<int> start() = 0;
    virtual QCoro::Task<int> stop() = 0;
    virtual QCoro::Task<int> logout() = 0;
    // Asks the engine to bring its running tunnel up again at once through its own
    // reconnection; -1 when it has no tunnel to re-establish.
    virtual QCoro::Task<int> reconnect() = 0;
    virtual QCoro::Task<int> getState() = 0;
    // Whether a tunnel service outside the engine's own state is alive; consulted
    // beside getState before a tunnel is stopped or adopted.
    virtual QCoro::Task<bool> isVpnActive() = 0;
    virtual QCoro::Task<PelixStats> readStats() = 0;
    virtual QCoro::Task<std::optional<QString>> getLastError() = 0;
};
