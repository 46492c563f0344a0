/*
 * Puts the client's providers on top of stores that a test can fill, read back and hold up. The
 * setters write to the backing stores themselves (preferences, profile file, credential map,
 * scripted bridge), and invalidating a provider makes its next use start from them again. The two
 * settings loads are coroutines that check a mode first and, while it says wait, sleep on a shared
 * promise that each mode change finishes and replaces. A reset retires the old bridge and
 * controller, empties the stores and then wakes the waiting loads.
 */
#include "test_core.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QSettings>
#include <QStandardPaths>

#include "data/repositories/configs_file.h"
#include "data/repositories/store_error.h"
#include "domain/tunnel_controller.h"
#include "fake_bridge.h"
#include "memory_credential_store.h"

namespace {

TestCore::Mode modeFrom(const QString& name) {
    if (name == QStringLiteral("wait")) return TestCore::Mode::wait;
    if (name == QStringLiteral("fail")) return TestCore::Mode::fail;
    return TestCore::Mode::answer;
}

// A promise of the next release (signals queue their wake-ups, and two of them before the
// waiter runs would wake it twice).
std::shared_ptr<QPromise<void>> startedPromise() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// Parameters, not captures: the coroutines outlive the lambdas that start them.
QCoro::Task<> until(TestCore* core, TestCore::Mode (TestCore::*mode)() const) {
    while ((core->*mode)() == TestCore::Mode::wait) co_await core->nextRelease();
    // Both modes share one release, so a load woken by the other mode's change loops and waits
    // again. The check for fail comes after the wait, so going from wait to fail throws inside the
    // load already waiting.
    if ((core->*mode)() == TestCore::Mode::fail) throw StoreError(QStringLiteral("test failure"));
}

QCoro::Task<std::shared_ptr<SettingsRepo>> openRepo(TestCore* core) {
    co_await until(core, &TestCore::repoMode);
    co_return co_await SettingsRepo::open();
}

// The coroutine holds its own share of the repo, which keeps it alive through a wait even if the
// provider drops it.
QCoro::Task<AppSettings> loadSettings(TestCore* core, std::shared_ptr<SettingsRepo> repo) {
    co_await until(core, &TestCore::settingsMode);
    co_return repo->load();
}

QString configsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/configs.json");
}

QString passwordKey(const QString& id) {
    return QStringLiteral("cfg.") + id + QStringLiteral(".pwd");
}

// Sets every field the map names through the record's properties.
ConfigProfile profileFrom(const QVariant& entry) {
    ConfigProfile profile;
    // A plain "a" gives a profile with id and name "a" and defaults elsewhere.
    if (entry.typeId() != QMetaType::QVariantMap) {
        profile.id = profile.name = entry.toString();
        return profile;
    }
    const QVariantMap fields = entry.toMap();
    const QMetaObject& meta = ConfigProfile::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        // Keys that match no property, such as "password", are skipped here, and properties the
        // map leaves out keep their defaults.
        const auto value = fields.constFind(QString::fromLatin1(property.name()));
        if (value != fields.constEnd()) property.writeOnGadget(&profile, *value);
    }
    return profile;
}

// The inverse of profileFrom(): connectTunnel() feeds these maps back through it to get the record
// again.
QVariantMap fieldsOf(const ConfigProfile& profile) {
    QVariantMap fields;
    const QMetaObject& meta = ConfigProfile::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        fields.insert(QString::fromLatin1(property.name()), property.readOnGadget(&profile));
    }
    return fields;
}

}  // namespace

// The factories read _bridge when they are called, not now, so after reset() swaps it the next
// bridge made is the new one. _bridge and _credentials are declared before _providers and
// therefore outlive it.
TestCore::TestCore(QObject* parent)
    : QObject(parent),
      _bridge(std::make_shared<FakeBridge>()),
      _credentials(std::make_shared<MemoryCredentialStore>()),
      _providers(
          ProviderFactories{
              .bridge = [this] { return std::shared_ptr<PelixBridge>(_bridge); },
              .credentials = [this] { return std::shared_ptr<CredentialStore>(_credentials); },
              .settingsStore = [this] { return openRepo(this); },
              .loadSettings =
                  [this](std::shared_ptr<SettingsRepo> repo) {
                      return loadSettings(this, std::move(repo));
                  }},
          this),
      _scope(_providers,
             [this](int status) {
                 _exits.append(status);
                 emit changed();
             }),
      _release(startedPromise()) {}

TestCore::~TestCore() {
    releaseBridge();
}

std::shared_ptr<TunnelController> TestCore::_controller() {
    const std::shared_ptr<TunnelController> controller = _providers.tunnelProvider().read();
    // Connects once per controller: later calls find the same pointer, and reset() clears _watched
    // so that the next controller is hooked up too.
    if (controller.get() != _watched) {
        _watched = controller.get();
        connect(_watched, &TunnelController::viewChanged, this, &TestCore::tunnelChanged);
        emit tunnelChanged();
    }
    return controller;
}

TunnelView TestCore::tunnel() {
    return _controller()->view();
}

void TestCore::_releaseWaiting() {
    // The new promise goes in before the old one finishes, so a woken load that must wait again
    // gets a pending future. With the finished one it would resume at once, over and over.
    const std::shared_ptr<QPromise<void>> done = std::exchange(_release, startedPromise());
    done->finish();
}

void TestCore::reset() {
    // Must come before the swap below, because it acts on the current _bridge and could no longer
    // reach calls held in the old one.
    releaseBridge();
    // Without this check, read() would make a controller only to dispose of it.
    if (_providers.tunnelProvider().created()) {
        const std::shared_ptr<TunnelController> controller = _providers.tunnelProvider().read();
        disconnect(controller.get(), nullptr, this, nullptr);
        controller->dispose();
        _retired.push_back(controller);
    }
    _watched = nullptr;
    _retired.push_back(std::exchange(_bridge, std::make_shared<FakeBridge>()));
    _providers.tunnelProvider().invalidate();
    _providers.bridgeProvider().invalidate();

    // Set before _releaseWaiting(), or loads still waiting would see the old mode and go back to
    // sleep.
    _repoMode = Mode::answer;
    _settingsMode = Mode::answer;
    _exits.clear();
    QSettings().clear();
    QFile::remove(configsPath());
    _credentials->entries.clear();
    _credentials->calls.clear();
    _credentials->failing = false;
    log().clear();
    _providers.configRepoProvider().invalidate();
    _providers.settingsRepoProvider().invalidate();
    _providers.loginDraftProvider().invalidate();
    _providers.statusSelectedProvider().invalidate();
    _releaseWaiting();
    emit changed();
    // Bindings on the tunnel read it again, which makes the new controller over the new bridge.
    emit tunnelChanged();
}

void TestCore::setAgreed(int version) {
    QSettings().setValue(QStringLiteral("agreedPolicyVersion"), version);
}

int TestCore::agreed() const {
    return QSettings().value(QStringLiteral("agreedPolicyVersion"), 0).toInt();
}

void TestCore::setRepoMode(const QString& mode) {
    _repoMode = modeFrom(mode);
    _releaseWaiting();
}

void TestCore::setSettingsMode(const QString& mode) {
    _settingsMode = modeFrom(mode);
    _releaseWaiting();
}

void TestCore::setSettings(const QVariantMap& settings) {
    QSettings prefs;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        // Only an empty text removes a key; false and 0 are stored as values.
        if (it.value().typeId() == QMetaType::QString && it.value().toString().isEmpty()) {
            prefs.remove(it.key());
        } else {
            prefs.setValue(it.key(), it.value());
        }
    }
}

void TestCore::reloadSettings() {
    _providers.settingsProvider().invalidate();
}

void TestCore::setProfiles(const QVariantList& entries) {
    QList<ConfigProfile> profiles;
    for (const QVariant& entry : entries) {
        const ConfigProfile profile = profileFrom(entry);
        profiles.append(profile);
        // A plain id converts to an empty map and so brings no password. Passwords from earlier
        // calls stay until reset().
        const QString password = entry.toMap().value(QStringLiteral("password")).toString();
        if (!password.isEmpty()) _credentials->entries.insert(passwordKey(profile.id), password);
    }
    QDir().mkpath(QFileInfo(configsPath()).absolutePath());
    QFile file(configsPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(encodeConfigs(profiles)) < 0)
        qFatal("TestCore: cannot write %s", qPrintable(configsPath()));
    // Flushes the data before the provider is invalidated, so that the next reader finds the whole
    // file.
    file.close();
    _providers.configRepoProvider().invalidate();
}

QVariantList TestCore::storedProfiles() const {
    QFile file(configsPath());
    // No file, as after reset(), counts as no profiles, and so does content that cannot be
    // decoded.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QVariantList out;
    for (const ConfigProfile& profile :
         decodeConfigs(file.readAll()).value_or(QList<ConfigProfile>{}))
        out.append(fieldsOf(profile));
    return out;
}

QString TestCore::storedPassword(const QString& id) const {
    return _credentials->entries.value(passwordKey(id));
}

void TestCore::setCredentialsFailing(bool failing) {
    _credentials->failing = failing;
}

// Each missing key falls back to the current value, so scripts add up: {"state": 3} followed by
// {"rxBytes": 1000} leaves the state at 3.
void TestCore::setBridge(const QVariantMap& script) {
    FakeBridge& bridge = *_bridge;
    bridge.state = script.value(QStringLiteral("state"), bridge.state).toInt();
    bridge.initResult = script.value(QStringLiteral("initResult"), bridge.initResult).toInt();
    bridge.loginResult = script.value(QStringLiteral("loginResult"), bridge.loginResult).toInt();
    bridge.startResult = script.value(QStringLiteral("startResult"), bridge.startResult).toInt();
    bridge.logoutResult = script.value(QStringLiteral("logoutResult"), bridge.logoutResult).toInt();
    bridge.vpnActive = script.value(QStringLiteral("vpnActive"), bridge.vpnActive).toBool();
    // Handled apart from the rest because an absent key keeps the error while an empty text clears
    // it.
    if (script.contains(QStringLiteral("lastError"))) {
        const QString error = script.value(QStringLiteral("lastError")).toString();
        bridge.lastError = error.isEmpty() ? std::nullopt : std::optional(error);
    }
    bridge.stats.rxBytes =
        script.value(QStringLiteral("rxBytes"), bridge.stats.rxBytes).toLongLong();
    bridge.stats.txBytes =
        script.value(QStringLiteral("txBytes"), bridge.stats.txBytes).toLongLong();
    bridge.failing = script.value(QStringLiteral("failing"), bridge.failing).toString();
}

QStringList TestCore::bridgeCalls() const {
    return _bridge->calls;
}

void TestCore::holdBridge(const QString& operation) {
    _bridge->hold(operation);
}

void TestCore::releaseBridge() {
    // reset() and the destructor call this whether or not anything is held, hence the check.
    if (_bridge->holding()) _bridge->release();
}

void TestCore::connectTunnel(const QString& profileId, const QString& password) {
    // An id that is not in the file leaves this default profile, which is still passed on. The
    // password is used as given, without a look in the credential store.
    ConfigProfile profile;
    for (const QVariant& stored : storedProfiles()) {
        if (stored.toMap().value(QStringLiteral("id")).toString() == profileId)
            profile = profileFrom(stored);
    }
    _controller()->connect(profile, password);
}

void TestCore::disconnectTunnel() {
    _controller()->disconnect();
}

QStringList TestCore::logMessages() const {
    QStringList messages;
    for (const LogEntry& entry : log().snapshot()) messages.append(entry.message);
    return messages;
}
