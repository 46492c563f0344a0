#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/models/app_settings.h"
#include "data/models/config_profile.h"
#include "data/models/login_draft.h"
#include "data/repositories/config_repo.h"
#include "data/repositories/credential_store.h"
#include "data/repositories/settings_repo.h"
#include "domain/async_cell.h"
#include "domain/lazy_cell.h"
#include "domain/pelix_bridge.h"
#include "domain/tunnel_controller.h"

class TunnelHold;
class LogSink;

// Where the providers get what lies outside the process. Each one left empty takes the
// desktop's own: the engine library behind a worker thread, the platform's keychain, the
// per-user preferences store and the client log.
struct ProviderFactories {
    std::function<std::shared_ptr<PelixBridge>()> bridge = {};
    std::function<std::shared_ptr<CredentialStore>()> credentials = {};
    // Opens the settings store; fails when it cannot be used.
    std::function<QCoro::Task<std::shared_ptr<SettingsRepo>>()> settingsStore = {};
    // Reads the settings from the opened store.
    std::function<QCoro::Task<AppSettings>(std::shared_ptr<SettingsRepo>)> loadSettings = {};
    LogSink* log = nullptr;
    // Reports the machine's wake-ups (resumedFromSleep) to the tunnel controller, which owns it.
    std::function<std::unique_ptr<QObject>()> sleepWatch = {};
    // Whether this process takes the user's one tunnel hold before it connects and answers
    // nerova-cli while it holds a tunnel (the window and nerova-cli). Tests leave it off: they
    // share no tunnel with other processes.
    bool holdsUserTunnel = false;
};

// The client's shared state and the one place where the client core is put together. Each
// provider makes its value on first use and keeps it for the whole run; an invalidated
// provider makes it again on its next use, and providers made from it follow. Screens, the
// tunnel controller and tests all reach the core through one instance.
class Providers : public QObject {
  public:
    explicit Providers(ProviderFactories factories = {}, QObject* parent = nullptr);
    ~Providers() override;

    // The engine bridge; the library is first loaded when the controller first asks it.
    LazyCell<std::shared_ptr<PelixBridge>>& bridgeProvider() { return _bridge; }
    // The tunnel controller, the only code that drives the engine.
    LazyCell<std::shared_ptr<TunnelController>>& tunnelProvider() { return _tunnel; }

    LazyCell<std::shared_ptr<ConfigRepo>>& configRepoProvider() { return _configRepo; }
    // The profiles as the repository lists them; invalidate after changing profiles.
    AsyncCell<QList<ConfigProfile>>& configsProvider() { return _configs; }
    AsyncCell<std::shared_ptr<SettingsRepo>>& settingsRepoProvider() { return _settingsRepo; }
    // The settings as loaded at first read; invalidate after saving settings.
    AsyncCell<AppSettings>& settingsProvider() { return _settings; }
    LazyCell<LoginDraft>& loginDraftProvider() { return _loginDraft; }
    // The client log the controller writes and the log screen shows.
    LogSink& log() { return *_factories.log; }
    // The profile picked in the status screen's node picker; kept for the whole run.
    LazyCell<std::optional<QString>>& statusSelectedProvider() { return _statusSelected; }
    // The user's one tunnel hold; null unless the factories ask for it. A disconnect asked for
    // on its socket disconnects the tunnel.
    TunnelHold* tunnelHold() { return _hold.get(); }

  private:
    std::optional<QString> _claimTunnel(const ConfigProfile& profile);

    ProviderFactories _factories;
    std::unique_ptr<TunnelHold> _hold;
    LazyCell<std::shared_ptr<PelixBridge>> _bridge;
    LazyCell<std::shared_ptr<TunnelController>> _tunnel;
    LazyCell<std::shared_ptr<ConfigRepo>> _configRepo;
    AsyncCell<QList<ConfigProfile>> _configs;
    AsyncCell<std::shared_ptr<SettingsRepo>> _settingsRepo;
    AsyncCell<AppSettings> _settings;
    LazyCell<LoginDraft> _loginDraft;
    LazyCell<std::optional<QString>> _statusSelected;
};
