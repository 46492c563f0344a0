/*
 * Wires the client core together from cells that make their values on demand. Factories left empty
 * are filled in first; the cells then reach each other through lambdas that run only when a value
 * is needed. Invalidating a repository also invalidates what was read from it. If asked for, a
 * tunnel hold is claimed before connecting and can request a disconnect.
 */
#include "app/providers.h"

#include "control/tunnel_hold.h"
#include "data/repositories/keychain_store.h"
#include "data/sources/log_sink.h"
#include "platform/pelix_bridge_factory.h"
#include "platform/sleep_watch.h"

namespace {

// The repository travels as a parameter so the coroutine keeps it alive across its wait.
QCoro::Task<QList<ConfigProfile>> listProfiles(std::shared_ptr<ConfigRepo> repo) {
    co_return co_await repo->list();
}

QCoro::Task<AppSettings> readSettings(std::shared_ptr<SettingsRepo> repo) {
    co_return repo->load();
}

// Both pointers lead into the Providers object, which must outlive the wait for the store. The
// opened store then passes by value to the loading step.
QCoro::Task<AppSettings> loadSettings(AsyncCell<std::shared_ptr<SettingsRepo>>* repoCell,
                                      ProviderFactories* factories) {
    std::shared_ptr<SettingsRepo> repo = co_await repoCell->value();
    co_return co_await factories->loadSettings(std::move(repo));
}

ProviderFactories withDesktopDefaults(ProviderFactories f) {
    if (!f.bridge) f.bridge = [] { return std::shared_ptr<PelixBridge>(createBridge()); };
    if (!f.credentials) f.credentials = [] { return std::make_shared<KeychainStore>(); };
    if (!f.settingsStore) f.settingsStore = [] { return SettingsRepo::open(); };
    if (!f.loadSettings) f.loadSettings = readSettings;
    if (!f.log) f.log = &LogSink::instance();
    if (!f.sleepWatch) f.sleepWatch = [] { return std::make_unique<SleepWatch>(); };
    return f;
}

}  // namespace

// The lambdas may name cells declared later, as the tunnel does with the repositories, because
// none runs during construction.
Providers::Providers(ProviderFactories factories, QObject* parent)
    : QObject(parent),
      _factories(withDesktopDefaults(std::move(factories))),
      _bridge([this] { return _factories.bridge(); }),
      _tunnel([this] {
          // Made before the controller, whose dependencies take a plain pointer to it.
          std::unique_ptr<QObject> sleep = _factories.sleepWatch();
          auto controller = std::make_shared<TunnelController>(TunnelControllerDeps{
              .bridge = [this] { return _bridge.read(); },
              .configRepo = [this] { return _configRepo.read(); },
              .settingsRepo = [this] { return _settingsRepo.value(); },
              .replaceLoginDraft = [this](const LoginDraft& d) { _loginDraft.set(d); },
              .log = _factories.log,
              .sleep = sleep.get(),
              .claimTunnel = [this](const ConfigProfile& p) { return _claimTunnel(p); },
              .releaseTunnel =
                  [this] {
                      // Checked at call time: the hold is made later, in the constructor body, and
                      // stays null when not asked for.
                      if (_hold) _hold->release();
                  }});
          // Ownership moves from the unique_ptr to the controller, so the watch lives as long as
          // its user and is deleted once.
          if (sleep) sleep.release()->setParent(controller.get());
          return controller;
      }),
      _configRepo([this, credentials = std::shared_ptr<CredentialStore>()]() mutable {
          // One credential store for the run, made when the first repository needs it.
          if (!credentials) credentials = _factories.credentials();
          // The lambda keeps the store, so a repository made again after an invalidation gets the
          // same one.
          return std::make_shared<ConfigRepo>(credentials);
      }),
      _configs([this] { return listProfiles(_configRepo.read()); }),
      _settingsRepo([this] { return _factories.settingsStore(); }),
      _settings([this] { return loadSettings(&_settingsRepo, &_factories); }),
      _loginDraft([] { return LoginDraft{}; }),
      _statusSelected([] { return std::optional<QString>(); }) {
    connect(&_configRepo, &ProviderCell::invalidated, &_configs, &AsyncCellBase::invalidate);
    connect(&_settingsRepo, &ProviderCell::invalidated, &_settings, &AsyncCellBase::invalidate);
    if (_factories.holdsUserTunnel) {
        // Reading the view through the cell creates the controller if nothing has used it yet.
        _hold = std::make_unique<TunnelHold>([this] { return _tunnel.read()->view(); },
                                             *_factories.log);
        connect(_hold.get(), &TunnelHold::disconnectRequested, this,
                [this] { _tunnel.read()->disconnect(); });
    }
}

// Defined here because the header only declares TunnelHold, and deleting the hold needs the full
// type.
Providers::~Providers() = default;

// Returns the reason for a refusal, or nothing when the connection may go ahead. Only a hold held
// elsewhere refuses; any other failure to take it is logged and the profile is still set.
std::optional<QString> Providers::_claimTunnel(const ConfigProfile& profile) {
    if (!_hold) return std::nullopt;
    if (const std::optional<TunnelHold::Refusal> refused = _hold->take()) {
        if (refused->heldElsewhere) return refused->message;
        // Nothing else can hold one meanwhile that this one would know of: connect unseen.
        _factories.log->w(QStringLiteral("no control socket: ") + refused->message);
    }
    _hold->setProfile(profile);
    return std::nullopt;
}
