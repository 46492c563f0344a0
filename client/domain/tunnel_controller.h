#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "data/models/config_profile.h"
#include "data/models/login_draft.h"
#include "domain/pelix_bridge.h"
#include "domain/tunnel_view.h"

class ConfigRepo;
class LogSink;
class ResumeHook;
class SettingsRepo;

// What the controller reaches through the shared providers; each accessor is asked afresh
// whenever the controller needs that piece.
struct TunnelControllerDeps {
    std::function<std::shared_ptr<PelixBridge>()> bridge;
    std::function<std::shared_ptr<ConfigRepo>()> configRepo;
    // Completes once the settings store is ready; fails when it cannot be opened.
    std::function<QCoro::Task<std::shared_ptr<SettingsRepo>>()> settingsRepo;
    std::function<void(const LoginDraft&)> replaceLoginDraft;
    LogSink* log = nullptr;  // required: the client log
    // Reports the application's activation (applicationStateChanged); none: the application.
    QObject* lifecycle = nullptr;
    // Reports the machine's wake-up from sleep (resumedFromSleep); none: no wake-ups.
    QObject* sleep = nullptr;
    // How long a login may take before the attempt is given up.
    std::chrono::milliseconds loginLimit = std::chrono::seconds(15);
    // Asked before each connect, so that one process of the user holds a tunnel: a reason
    // refuses the connect (another process holds one). Given back once no tunnel is wanted:
    // after a connect that did not bring the tunnel up, and after a disconnect. None: granted.
    std::function<std::optional<QString>(const ConfigProfile&)> claimTunnel = {};
    std::function<void()> releaseTunnel = {};
};

// Owns the client's picture of the tunnel and is the only code that drives the engine. All of
// it runs on the user-interface thread; the published view changes only through it.
class TunnelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(TunnelView view READ view NOTIFY viewChanged)

  public:
    explicit TunnelController(TunnelControllerDeps deps, QObject* parent = nullptr);
    ~TunnelController() override;

    const TunnelView& view() const { return _view; }

    // Completes when the attempt has ended; the outcome is in the view. A second call while
    // one runs does nothing.
    QCoro::Task<> connect(ConfigProfile profile, QString password);
    // Completes after the engine's logout; the view is then idle whatever the logout said.
    QCoro::Task<> disconnect();
    // True if a tunnel exists or a connect to the last active profile was made.
    QCoro::Task<bool> reconnect();
    QCoro::Task<> refreshState();
    // Adopts a tunnel the engine holds while the view shows none. Calls that overlap share
    // one synchronisation.
    QCoro::Task<> syncFromNative();
    // After a wake-up from sleep: the tunnel the controller follows is re-established at once
    // by the engine, instead of waiting until the engine notices the old one died.
    QCoro::Task<> reestablish();
    // Stops the ticker and the activation hook; the view is not published any more.
    void dispose();

  signals:
    void viewChanged();

  private:
    friend class TunnelControllerTest;
    friend class EngineTextsTest;

    // The last active profile with its stored user name, and its password.
    struct Target {
        ConfigProfile profile;
        QString password;
    };

    QCoro::Task<> _restoreFromNative();
    QCoro::Task<> _runSync(std::shared_ptr<QPromise<void>> done);
    QCoro::Task<> _doSync();
    bool _adoptionBlocked() const;
    QCoro::Task<> _clearLeftoverLogin();
    // Turns the engine's kill switch on when the settings ask for it.
    QCoro::Task<> _applyKillSwitch();
    // The login's result, or none when the limit passed first.
    QCoro::Task<std::optional<int>> _loginWithin(ConfigProfile profile, QString password);
    QCoro::Task<std::optional<Target>> _lastActiveTarget();
    void _startTicker();
    void _cancelTicker();
    QCoro::Task<> _tick();
    QCoro::Task<> _fail(QString stage);
    QCoro::Task<> _saveLastActive(QString id);
    void _releaseTunnel();
    static QString _friendly(const QString& stage, const std::optional<QString>& error);
    std::shared_ptr<PelixBridge> _sdk() const { return _deps.bridge(); }
    void _publish(TunnelView view);
    void _info(const QString& message) const;
    void _warn(const QString& message) const;

    TunnelControllerDeps _deps;
    TunnelView _view;
    QPointer<ResumeHook> _lifecycle;
    QPointer<QTimer> _ticker;
    qint64 _lastRx = 0;
    qint64 _lastTx = 0;
    bool _connecting = false;
    std::optional<QFuture<void>> _sync;
    // Changes whenever the ticker starts or stops; a read begun under another value is dropped.
    quint64 _epoch = 0;
    // The engine's last error when the tunnel came up; only a different one describes a drop.
    std::optional<QString> _errorAtStart;
    bool _disposed = false;
};
