#pragma once

#include <QList>
#include <QObject>
#include <QString>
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

// The client's shared state. Each provider makes its value on first use and keeps it for
// the whole run; an invalidated provider makes it again on its next use, and providers made
// from it follow. Screens, the tunnel controller and tests each reach the core through one
// scope.
class Providers : public QObject {
  public:
    // The configuration store keeps its passwords in credentials (the platform's keychain
    // unless a test hands in another store).
    explicit Providers(std::shared_ptr<CredentialStore> credentials = nullptr,
                       QObject* parent = nullptr);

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
    // The profile picked in the status screen's node picker; kept for the whole run.
    LazyCell<std::optional<QString>>& statusSelectedProvider() { return _statusSelected; }

  private:
    LazyCell<std::shared_ptr<PelixBridge>> _bridge;
    LazyCell<std::shared_ptr<TunnelController>> _tunnel;
    LazyCell<std::shared_ptr<ConfigRepo>> _configRepo;
    AsyncCell<QList<ConfigProfile>> _configs;
    AsyncCell<std::shared_ptr<SettingsRepo>> _settingsRepo;
    AsyncCell<AppSettings> _settings;
    LazyCell<LoginDraft> _loginDraft;
    LazyCell<std::optional<QString>> _statusSelected;
};
