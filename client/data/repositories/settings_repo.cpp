#include "data/repositories/settings_repo.h"

#include "data/repositories/store_error.h"

namespace {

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
    s.defaultEncrypted = readFlag(p, QStringLiteral("defaultEncrypted"), s.defaultEncrypted);
    s.defaultMtu = readInt(p, QStringLiteral("defaultMtu"), s.defaultMtu);
    s.defaultKeepAlive = readFlag(p, QStringLiteral("defaultKeepAlive"), s.defaultKeepAlive);
    s.themeMode = themeModeFromName(readText(p, QStringLiteral("themeMode")));
    s.locale = readText(p, QStringLiteral("locale")).value_or(s.locale);
    s.launchAtStartup = readFlag(p, QStringLiteral("launchAtStartup"), s.launchAtStartup);
    s.autoConnect = readFlag(p, QStringLiteral("autoConnect"), s.autoConnect);
    s.lastActiveConfigId = readText(p, QStringLiteral("lastActiveConfigId"));
    return s;
}

QCoro::Task<> SettingsRepo::save(AppSettings s) {
    _write(QStringLiteral("defaultEncrypted"), s.defaultEncrypted);
    _write(QStringLiteral("defaultMtu"), s.defaultMtu);
    _write(QStringLiteral("defaultKeepAlive"), s.defaultKeepAlive);
    _write(QStringLiteral("themeMode"), themeModeName(s.themeMode));
    _write(QStringLiteral("locale"), s.locale);
    _write(QStringLiteral("launchAtStartup"), s.launchAtStartup);
    _write(QStringLiteral("autoConnect"), s.autoConnect);
    if (s.lastActiveConfigId) {
        _write(QStringLiteral("lastActiveConfigId"), *s.lastActiveConfigId);
    } else {
        _remove(QStringLiteral("lastActiveConfigId"));
    }
    co_return;
}

int SettingsRepo::agreedPolicyVersion() const {
    return readInt(*_prefs, QStringLiteral("agreedPolicyVersion"), 0);
}

QCoro::Task<> SettingsRepo::setAgreedPolicyVersion() {
    _write(QStringLiteral("agreedPolicyVersion"), kPolicyVersion);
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
