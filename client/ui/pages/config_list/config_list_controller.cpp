/*
 * Combines the stored profiles, the tunnel's active id and the user's own choice into the one
 * profile the wide layout shows. Provider changes come in through _readList and _followTunnel,
 * user choices through select and setCreating. Whichever part changes, _announceSelection
 * recomputes effectiveId and signals only when the result differs from the last one announced. A
 * removal goes to the repository and comes back as a reloaded list.
 */
#include "ui/pages/config_list/config_list_controller.h"

#include "app/client_scope.h"
#include "app/providers.h"
#include "ui/pages/config_list/config_list_rules.h"

ConfigListController::ConfigListController(QObject* parent) : QObject(parent) {}

void ConfigListController::componentComplete() {
    // Providers set before the component completes take precedence over the scope's.
    if (_providers) return;
    if (ClientScope* scope = ClientScope::installed()) setProviders(&scope->providers());
}

void ConfigListController::setProviders(Providers* providers) {
    if (_providers) disconnect(_providers, nullptr, this, nullptr);
    _providers = providers;
    if (!providers) return;
    connect(&providers->configsProvider(), &ProviderCell::changed, this,
            &ConfigListController::_readList);
    connect(&providers->tunnelProvider(), &ProviderCell::changed, this,
            &ConfigListController::_followTunnel);
    // Connecting does not replay the current state, so both sources are read once by hand.
    _readList();
    _followTunnel();
}

QVariantList ConfigListController::profiles() const {
    QVariantList list;
    list.reserve(_profiles.size());
    for (const ConfigProfile& profile : _profiles) list.append(QVariant::fromValue(profile));
    return list;
}

void ConfigListController::_readList() {
    AsyncCell<QList<ConfigProfile>>& cell = _providers->configsProvider();
    // A reload after a change keeps showing the last list until the new one is there, so the
    // wide layout's form is not torn down and rebuilt by every save or delete.
    if (const std::optional<QList<ConfigProfile>> list = cell.data()) {
        _profiles = *list;
        _listed = true;
    } else if (!cell.loading()) {
        // There is neither data nor a load under way, so the old list goes. With _listed false,
        // the next load shows as loading again, while a reload behind a visible list does not.
        _profiles.clear();
        _listed = false;
    }
    _loading = cell.loading() && !_listed;
    _error = cell.error();
    emit listChanged();
    _announceSelection();
}

void ConfigListController::_followTunnel() {
    // _tunnel still holds the old controller here, so it can be disconnected before the assignment
    // below lets go of it.
    if (_tunnel) disconnect(_tunnel.get(), nullptr, this, nullptr);
    _tunnel = _providers->tunnelProvider().read();
    connect(_tunnel.get(), &TunnelController::viewChanged, this, &ConfigListController::_readActive);
    _readActive();
}

void ConfigListController::_readActive() {
    const std::optional<QString> active = _tunnel->view().activeId;
    if (active == _activeId) return;
    _activeId = active;
    emit activeChanged();
    _announceSelection();
}

QString ConfigListController::effectiveId() const {
    QStringList ids;
    ids.reserve(_profiles.size());
    for (const ConfigProfile& profile : _profiles) ids.append(profile.id);
    // _selectedId is kept even when its profile is no longer listed; the rule then falls back, and
    // the choice counts again if the id returns.
    return ConfigListRules::effectiveSelection(_creating, _selectedId, _activeId, ids)
        .value_or(QString());
}

QString ConfigListController::formKey() const {
    return _creating ? QStringLiteral("new") : effectiveId();
}

void ConfigListController::select(const QString& id) {
    _selectedId = id;
    _creating = false;
    _announceSelection();
}

void ConfigListController::setCreating(bool on) {
    _creating = on;
    _announceSelection();
}

void ConfigListController::_announceSelection() {
    const QString shown = effectiveId();
    // Both values are compared because creating mode and an empty list give the same empty id; the
    // id alone would miss entering creating mode with no profiles.
    if (_creating == _shownCreating && shown == _shownId) return;
    _shownCreating = _creating;
    _shownId = shown;
    emit selectionChanged();
}

void ConfigListController::remove(const QString& id) {
    _remove(id);
}

QCoro::Task<> ConfigListController::_remove(QString id) {
    // The coroutine may outlive this object, so it works on its own copy of the id and a guarded
    // pointer, and touches no member after the await.
    QPointer<Providers> scope = _providers;
    if (!scope) co_return;
    try {
        const std::shared_ptr<ConfigRepo> repo = scope->configRepoProvider().read();
        co_await repo->remove(id);
    } catch (...) {
        // The list stays as it was; the screen shows no message.
        co_return;
    }
    if (scope) scope->configsProvider().invalidate();
}

bool ConfigListController::isWide(qreal windowWidth) {
    return ConfigListRules::isWide(windowWidth);
}

QString ConfigListController::avatarLetter(const QString& name) {
    return ConfigListRules::avatarLetter(name);
}
