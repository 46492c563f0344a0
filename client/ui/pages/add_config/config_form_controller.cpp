/*
 * Runs the form from loading to saving. start() works once: it either loads the profile to edit or
 * opens an empty form and then seeds its encryption from the settings. save() checks the fields,
 * stores the profile, invalidates the profile list and ends in navigate() or saved(). The work
 * runs in coroutines that can outlive the controller, so each holds a QPointer to it and tests
 * that after waiting, before touching a member. The loaded and saving flags, set through
 * _setState(), decide whether a save may begin.
 */
#include "ui/pages/add_config/config_form_controller.h"

#include <QDateTime>
#include <exception>

#include "data/ui_hints.h"
#include "app/client_scope.h"
#include "app/providers.h"
#include "ui/pages/add_config/config_form_rules.h"

namespace {

QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Something thrown that is no std::exception carries no text to show.
        return QStringLiteral("unknown error");
    }
}

}  // namespace

ConfigFormController::ConfigFormController(QObject* parent)
    : QObject(parent), _mtu(QString::number(UiHints::current().defaultMtu)) {}

void ConfigFormController::setProviders(Providers* providers) {
    _providers = providers;
}

// Providers set by hand come first, then those of the installed client scope. The result is null
// when there are neither, so callers must test it.
Providers* ConfigFormController::_scope() const {
    if (_providers) return _providers;
    ClientScope* scope = ClientScope::installed();
    return scope ? &scope->providers() : nullptr;
}

void ConfigFormController::setEncrypted(bool on) {
    // Set before the comparison: choosing the value already shown is a choice too, and must keep
    // _seedEncryption() from changing it later.
    _encryptionChosen = true;
    if (on == _encrypted) return;
    _encrypted = on;
    emit fieldsChanged();
}

void ConfigFormController::_setState(bool loaded, bool saving, const QString& error) {
    if (loaded == _loaded && saving == _saving && error == _error) return;
    _loaded = loaded;
    _saving = saving;
    _error = error;
    emit stateChanged();
}

void ConfigFormController::start() {
    if (_started) return;
    _started = true;
    if (isEdit()) {
        _loadEdit();
    } else {
        // The form opens without waiting for the settings; the seeded value follows when they have
        // been read.
        _setState(true, false, QString());
        _seedEncryption();
    }
}

QCoro::Task<> ConfigFormController::_loadEdit() {
    QPointer<ConfigFormController> self(this);
    Providers* scope = _scope();
    std::optional<ConfigProfile> found;
    QString failure;
    if (scope) {
        try {
            const std::shared_ptr<ConfigRepo> repo = scope->configRepoProvider().read();
            // A copy in the coroutine's own frame, which lasts through the wait even if the
            // controller does not.
            const QString id = _configId;
            std::optional<ConfigProfile> result = co_await repo->find(id);
            found = std::move(result);
        } catch (...) {
            failure = failureText(std::current_exception());
        }
    }
    if (!self) co_return;
    // Also reached without providers or when no profile has this id; `failure` is then empty and
    // no error shows.
    if (!found) {
        // Shown as the form of a new profile; saving it stores one under a new id.
        _setState(true, false, failure);
        _seedEncryption();
        co_return;
    }
    const HostPort split = ConfigFormRules::splitHostPort(found->serverAddr);
    _loadedProfile = found;
    _name = found->name;
    _host = split.host;
    _port = split.port;
    _mtu = QString::number(found->mtu);
    _encrypted = found->encrypted;
    _encryptionChosen = true;
    _keepAlive = found->keepAlive;
    _advancedOpen = ConfigFormRules::advancedDiffers(*found, UiHints::current().defaultMtu);
    emit fieldsChanged();
    _setState(true, false, QString());
}

// A new profile starts with the encryption the settings choose for new profiles (on when
// they cannot be read), unless the user has already picked one.
QCoro::Task<> ConfigFormController::_seedEncryption() {
    QPointer<ConfigFormController> self(this);
    Providers* scope = _scope();
    if (!scope) co_return;
    bool seeded = true;
    try {
        const AppSettings settings = co_await scope->settingsProvider().value();
        seeded = settings.defaultEncrypted;
    } catch (...) {
        // _encrypted keeps the value it has, which is on unless something changed it.
        co_return;
    }
    // Tested after the wait, since the user may have used the switch in the meantime.
    if (!self || _encryptionChosen || seeded == _encrypted) co_return;
    _encrypted = seeded;
    emit fieldsChanged();
}

void ConfigFormController::save(bool thenLogin) {
    // A second press during a save is dropped; otherwise a new profile could be stored twice under
    // two ids.
    if (!_loaded || _saving) return;
    _save(thenLogin);
}

QCoro::Task<> ConfigFormController::_save(bool thenLogin) {
    QPointer<ConfigFormController> self(this);
    // Copied before the wait, so typing during the save does not alter what is stored.
    const ConfigFormFields fields{_name, _host, _port, _mtu};
    if (const std::optional<QString> invalid = ConfigFormRules::validate(fields)) {
        _setState(_loaded, false, *invalid);
        co_return;
    }
    QPointer<Providers> scope = _scope();
    if (!scope) co_return;
    _setState(_loaded, true, QString());
    // An edit hands over the loaded profile and no fresh id; a new profile gets a generated one.
    const ConfigProfile profile = ConfigFormRules::buildProfile(
        fields, {.encrypted = _encrypted,
                 .keepAlive = _keepAlive,
                 .loaded = _loadedProfile,
                 .freshId = _loadedProfile ? QString() : ConfigRepo::newId(),
                 .now = QDateTime::currentMSecsSinceEpoch(),
                 .defaultMtu = UiHints::current().defaultMtu});
    QString failure;
    try {
        const std::shared_ptr<ConfigRepo> repo = scope->configRepoProvider().read();
        const ConfigProfile stored = co_await repo->save(profile);
        Q_UNUSED(stored);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // Done before the test of `self`: the list must be read again even if the form was closed
    // during the save.
    if (failure.isEmpty() && scope) scope->configsProvider().invalidate();
    if (!self) co_return;
    if (!failure.isEmpty()) {
        _setState(_loaded, false, QStringLiteral("保存失败: ") + failure);
        co_return;
    }
    // Saving ends before the signals below, so their receivers see an idle form.
    _setState(_loaded, false, QString());
    if (thenLogin) {
        LazyCell<LoginDraft>& draft = scope->loginDraftProvider();
        // The login draft is pointed at this profile, with user and password passed as empty.
        draft.set(draft.read().copyWith(
            {.user = QString(), .password = QString(), .editingId = profile.id}));
        emit navigate(QStringLiteral("/login"));
        co_return;
    }
    emit saved();
}
