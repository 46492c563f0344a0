#include "data/repositories/settings_repo.h"

#include "data/repositories/store_error.h"

namespace {

// The preference keys, as the preferences of earlier runs hold them; a renamed key silently
// drops what users have set. The tests' TestCore writes them by name as well.
namespace keys {
const QString defaultEncrypted = QStringLiteral("defaultEncrypted");
const QString defaultMtu = QStringLiteral("defaultMtu");
const QString defaultKeepAlive = QStringLiteral("defaultKeepAlive");
const QString themeMode = QStringLiteral("themeMode");
const QString locale = QStringLiteral("locale");
const QString launchAtStartup = QStringLiteral("launchAtStartup");
const QString autoConnect = QStringLiteral("autoConnect");
const QString killSwitch = QStringLiteral("killSwitch");
const QString startMinimized = QStringLiteral("startMinimized");
const QString lastActiveConfigId = QStringLiteral("lastActiveConfigId");
const QString agreedPolicyVersion = QStringLiteral("agreedPolicyVersion");
}  // namespace keys

// Values of the wrong kind read as absent, so a hand-edited store falls back to defaults.
bool readFlag(const QSettings& prefs, const QString& key, bool fallback) {
    const QVariant v = prefs.value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    const QString text = v.toString();
    if (text == QStringLiteral("true")) return true;
    if (text == QStringLiteral("false")) return false;
    return fallback;
}

int readInt(const QSettings& prefs, const QString& key, int fallback) {
    bool ok = false;
    const int value = prefs.value(key).toInt(&ok);
    return ok ? value : fallback;
}

std::optional<QString> readText(const QSettings& prefs, const QString& key) {
    if (!prefs.contains(key)) return std::nullopt;
    return prefs.value(key).toString();
}

}  // namespace

QCoro::Task<std::shared_ptr<SettingsRepo>> SettingsRepo::open() {
    std::shared_ptr<SettingsRepo> repo(new SettingsRepo());
    if (repo->_prefs->status() != QSettings::NoError) {
        throw StoreError(
            QStringLiteral("open preferences %1 failed").arg(repo->_prefs->fileName()));
    }
    co_return repo;
}

AppSettings SettingsRepo::load() const {
    const QSettings& p = *_prefs;
    AppSettings s;
    s.defaultEncrypted = readFlag(p, keys::defaultEncrypted, s.defaultEncrypted);
    s.defaultMtu = readInt(p, keys::defaultMtu, s.defaultMtu);
    s.defaultKeepAlive = readFlag(p, keys::defaultKeepAlive, s.defaultKeepAlive);
    s.themeMode = themeModeFromName(readText(p, keys::themeMode));
    s.locale = readText(p, keys::locale).value_or(s.locale);
    s.launchAtStartup = readFlag(p, keys::launchAtStartup, s.launchAtStartup);
    s.autoConnect = readFlag(p, keys::autoConnect, s.autoConnect);
    s.killSwitch = readFlag(p, keys::killSwitch, s.killSwitch);
    s.startMinimized = readFlag(p, keys::startMinimized, s.startMinimized);
    s.lastActiveConfigId = readText(p, keys::lastActiveConfigId);
    return s;
}

QCoro::Task<> SettingsRepo::save(AppSettings s) {
    _write(keys::defaultEncrypted, s.defaultEncrypted);
    _write(keys::defaultMtu, s.defaultMtu);
    _write(keys::defaultKeepAlive, s.defaultKeepAlive);
    _write(keys::themeMode, themeModeName(s.themeMode));
    _write(keys::locale, s.locale);
    _write(keys::launchAtStartup, s.launchAtStartup);
    _write(keys::autoConnect, s.autoConnect);
    _write(keys::killSwitch, s.killSwitch);
    _write(keys::startMinimized, s.startMinimized);
    if (s.lastActiveConfigId) {
        _write(keys::lastActiveConfigId, *s.lastActiveConfigId);
    } else {
        _remove(keys::lastActiveConfigId);
    }
    co_return;
}

int SettingsRepo::agreedPolicyVersion() const {
    return readInt(*_prefs, keys::agreedPolicyVersion, 0);
}

QCoro::Task<> SettingsRepo::setAgreedPolicyVersion() {
    _write(keys::agreedPolicyVersion, kPolicyVersion);
    co_return;
}

void SettingsRepo::_write(const QString& key, const QVariant& value) {
    _reopenAfterError();
    _prefs->setValue(key, value);
    _sync(key);
}

void SettingsRepo::_remove(const QString& key) {
    _reopenAfterError();
    _prefs->remove(key);
    _sync(key);
}

// A QSettings reports its first error for the rest of its life, so one failed write would fail
// every later one too. A fresh one writes what is pending as it opens; if the disk is still
// failing, it reports that at once.
void SettingsRepo::_reopenAfterError() {
    if (_prefs->status() != QSettings::NoError) _prefs = std::make_unique<QSettings>();
}

// Each key reaches the disk before the next is written, so a failure names its key.
void SettingsRepo::_sync(const QString& key) {
    _prefs->sync();
    if (_prefs->status() != QSettings::NoError) {
        throw StoreError(QStringLiteral("write preference %1 failed").arg(key));
    }
}
