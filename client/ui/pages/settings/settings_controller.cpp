/*
 * Mirrors the settings cell for the settings screen and turns each control's change into a patch.
 * Every change of the cell runs through _follow, which updates the shown record, the error and the
 * loading flag and then emits one signal for all properties. Setters never touch the shown record;
 * it moves only when the cell delivers data again.
 */
#include "ui/pages/settings/settings_controller.h"

#include "app/client_scope.h"
#include "app/providers.h"

SettingsController::SettingsController(QObject* parent) : QObject(parent) {
    if (ClientScope* scope = ClientScope::installed()) {
        Providers& providers = scope->providers();
        _attach(&providers.settingsRepoProvider(), &providers.settingsProvider());
    }
}

SettingsController::SettingsController(RepoCell& repo, SettingsCell& settings, QObject* parent)
    : QObject(parent) {
    _attach(&repo, &settings);
}

void SettingsController::_attach(RepoCell* repo, SettingsCell* settings) {
    _repo = repo;
    _settings = settings;
    // Without a cell the phase stays "loading", the initial value of _loading.
    if (!_settings) return;
    connect(_settings, &ProviderCell::changed, this, &SettingsController::_follow);
    _follow();
}

void SettingsController::_follow() {
    // Only new data clears the error and replaces the record. The loading and failed branches
    // leave _shown alone, so the old values remain available.
    if (const std::optional<AppSettings> settings = _settings->data()) {
        _shown = settings;
        _error.clear();
        _loading = false;
    } else if (_settings->loading()) {
        _loading = true;
    } else {
        _error = _settings->error();
        _loading = false;
    }
    emit changed();
}

QString SettingsController::phase() const {
    // A finished failure wins over a record that is still held. During the next read _loading is
    // true again, so the phase returns to "ready" if there is a record to show, even though the
    // error text is still kept.
    if (!_loading && !_error.isEmpty()) return QStringLiteral("failed");
    if (_shown) return QStringLiteral("ready");
    return _loading ? QStringLiteral("loading") : QStringLiteral("failed");
}

void SettingsController::setDefaultEncrypted(bool on) {
    _patch({.defaultEncrypted = on});
}

void SettingsController::setThemeMode(const QString& name) {
    _patch({.themeMode = themeModeFromName(name)});
}

void SettingsController::setAutoConnect(bool on) {
    _patch({.autoConnect = on});
}

void SettingsController::setKillSwitch(bool on) {
    _patch({.killSwitch = on});
}

void SettingsController::setStartMinimized(bool on) {
    _patch({.startMinimized = on});
}

void SettingsController::_patch(const AppSettings::Changes& change) {
    // Nothing can be changed while no settings are shown.
    if (!_repo || !_settings || phase() != QStringLiteral("ready")) return;
    // The queue hangs on the settings cell, not on this controller, so the patch outlives the
    // screen.
    SettingsPatches::of(*_repo, *_settings).patch(change);
}
