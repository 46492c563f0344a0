/*
 * Wires the shared cells together. Factories read the cells they depend on when they run, so a
 * first read pulls in what it needs and construction makes little beyond the cells. Two
 * connections carry an invalidation from a repository to the data loaded through it.
 */
#include "domain/providers.h"

#include "data/repositories/keychain_store.h"
#include "data/sources/log_sink.h"
#include "platform/pelix_bridge_factory.h"

namespace {

// The repository travels as a parameter so the coroutine keeps it alive across its wait.
QCoro::Task<QList<ConfigProfile>> listProfiles(std::shared_ptr<ConfigRepo> repo) {
    co_return co_await repo->list();
}

// A failure to open the repository is rethrown by value() and so becomes the error of the settings
// cell too.
QCoro::Task<AppSettings> loadSettings(AsyncCell<std::shared_ptr<SettingsRepo>>* repoCell) {
    const std::shared_ptr<SettingsRepo> repo = co_await repoCell->value();
    co_return repo->load();
}

}  // namespace

Providers::Providers(std::shared_ptr<CredentialStore> credentials, QObject* parent)
    : QObject(parent),
      _bridge([] { return std::shared_ptr<PelixBridge>(createBridge()); }),
      _tunnel([this] {
          // The controller gets getters, not values, so a call after an invalidation yields the
          // remade object. They capture this, so the scope must outlive their use.
          return std::make_shared<TunnelController>(TunnelControllerDeps{
              .bridge = [this] { return _bridge.read(); },
              .configRepo = [this] { return _configRepo.read(); },
              .settingsRepo = [this] { return _settingsRepo.value(); },
              .replaceLoginDraft = [this](const LoginDraft& d) { _loginDraft.set(d); },
              .log = &LogSink::instance()});
      }),
      _configRepo([credentials = credentials ? credentials : std::make_shared<KeychainStore>()] {
          // The store is chosen once, at construction; a repository remade after an invalidation
          // shares it.
          return std::make_shared<ConfigRepo>(credentials);
      }),
      _configs([this] { return listProfiles(_configRepo.read()); }),
      _settingsRepo([] { return SettingsRepo::open(); }),
      _settings([this] { return loadSettings(&_settingsRepo); }),
      _loginDraft([] { return LoginDraft{}; }),
      _statusSelected([] { return std::optional<QString>(); }) {
    // Without these connections, profiles and settings read through a dropped repository would
    // stay cached.
    connect(&_configRepo, &ProviderCell::invalidated, &_configs, &AsyncCellBase::invalidate);
    connect(&_settingsRepo, &ProviderCell::invalidated, &_settings, &AsyncCellBase::invalidate);
}
