#include "data/repositories/config_repo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <array>

#include "data/replace_file.h"
#include "data/repositories/configs_file.h"
#include "data/repositories/store_error.h"

namespace {

// The credential-store entry of a profile's password; the entries earlier runs stored are found
// only under this exact name.
QString passwordKey(const QString& id) {
    return QStringLiteral("cfg.") + id + QStringLiteral(".pwd");
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Loads the file; nullopt when it cannot be read or holds anything but well-formed profiles.
std::optional<QList<ConfigProfile>> readProfiles(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return decodeConfigs(file.readAll());
}

}  // namespace

ConfigRepo::ConfigRepo(std::shared_ptr<CredentialStore> credentials)
    : _credentials(std::move(credentials)) {}

// The file name is what earlier runs wrote: a new name would lose every saved profile.
void ConfigRepo::_resolveFile() {
    _file = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
            QStringLiteral("/configs.json");
}

QCoro::Task<> ConfigRepo::_ensure() {
    if (_loaded) co_return;
    if (_file.isEmpty()) _resolveFile();
    removeStaleTemporaries(_file, QDateTime::currentDateTimeUtc());
    if (QFileInfo::exists(_file)) {
        auto profiles = readProfiles(_file);
        if (profiles) {
            _profiles = std::move(*profiles);
        } else {
            // Keep the damaged file for inspection; the next write replaces it.
            const QString backup = _file + QStringLiteral(".bak.") + QString::number(nowMs());
            QFile damaged(_file);
            if (!damaged.copy(backup)) {
                throw StoreError(
                    QStringLiteral("backup of %1 failed: %2").arg(_file, damaged.errorString()));
            }
            _profiles.clear();
        }
    }
    _loaded = true;
    // Credentials of an old single-account scheme; never read.
    co_await _credentials->remove(QStringLiteral("global.user"));
    co_await _credentials->remove(QStringLiteral("global.pwd"));
}

void ConfigRepo::_persist() {
    // Replaced whole, so a failed write leaves the previous profiles on disk.
    QDir().mkpath(QFileInfo(_file).absolutePath());
    // A run killed mid-save may have left its temporary file; this save's is not made yet.
    removeStaleTemporaries(_file, QDateTime::currentDateTimeUtc());
    if (const auto failure = replaceFile(_file, encodeConfigs(_profiles))) {
        throw StoreError(QStringLiteral("write %1 failed: %2").arg(_file, *failure));
    }
}

void ConfigRepo::_persistOrUndo(QList<ConfigProfile> previous) {
    try {
        _persist();
    } catch (...) {
        // The file still holds the old list; memory must not claim a change the disk lacks.
        _profiles = std::move(previous);
        throw;
    }
}

QCoro::Task<QList<ConfigProfile>> ConfigRepo::list() {
    co_await _ensure();
    // Named and const: QCoro moves from a non-const lvalue given to co_return, which would
    // empty the store's own list.
    const QList<ConfigProfile> copy = _profiles;
    co_return copy;
}

QCoro::Task<std::optional<ConfigProfile>> ConfigRepo::find(QString id) {
    co_await _ensure();
    for (const ConfigProfile& p : std::as_const(_profiles)) {
        if (p.id == id) co_return p;
    }
    co_return std::nullopt;
}

QCoro::Task<ConfigProfile> ConfigRepo::save(ConfigProfile profile) {
    co_await _ensure();
    QList<ConfigProfile> previous = _profiles;
    const ConfigProfile stored = profile.copyWith({.updatedAt = nowMs()});
    const auto it = std::find_if(_profiles.begin(), _profiles.end(),
                                 [&](const ConfigProfile& p) { return p.id == stored.id; });
    if (it != _profiles.end()) {
        *it = stored;
    } else {
        _profiles.append(stored);
    }
    _persistOrUndo(std::move(previous));
    co_return stored;
}

QCoro::Task<> ConfigRepo::remove(QString id) {
    co_await _ensure();
    QList<ConfigProfile> previous = _profiles;
    _profiles.removeIf([&](const ConfigProfile& p) { return p.id == id; });
    _persistOrUndo(std::move(previous));
    co_await _credentials->remove(passwordKey(id));
}

QCoro::Task<std::optional<QString>> ConfigRepo::password(QString id) {
    co_return co_await _credentials->read(passwordKey(id));
}

QCoro::Task<Credentials> ConfigRepo::credFor(QString id) {
    const auto profile = co_await find(id);
    if (!profile) co_return Credentials{};
    const auto stored = co_await password(id);
    co_return Credentials{profile->username, stored.value_or(QString())};
}

QCoro::Task<bool> ConfigRepo::saveNodeCred(QString id, QString user, QString password) {
    co_await _ensure();
    // Copied before the iterator is taken: the copy shares the list until that detaches it.
    QList<ConfigProfile> previous = _profiles;
    const auto it = std::find_if(_profiles.begin(), _profiles.end(),
                                 [&](const ConfigProfile& p) { return p.id == id; });
    if (it != _profiles.end() && it->username != user) {
        *it = it->copyWith({.username = user});
        _persistOrUndo(std::move(previous));
    }
    co_return co_await _credentials->write(passwordKey(id), password);
}

QString ConfigRepo::newId() {
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex();
}
