#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "data/models/config_profile.h"
#include "data/repositories/credential_store.h"

// A profile's user name and stored password; both empty when unknown.
struct Credentials {
    QString user;
    QString password;

    bool operator==(const Credentials&) const = default;
};

// Owner of the saved profiles ("configs.json" in the per-user data directory) and of their
// passwords in the credential store. The file is read once per run, on the first operation;
// after that the in-memory list is the truth and the file is rewritten after each change.
// File failures throw StoreError; credential-store failures are swallowed, except that
// saveNodeCred says whether the password was stored, so the user can be told.
class ConfigRepo {
  public:
    explicit ConfigRepo(std::shared_ptr<CredentialStore> credentials);

    QCoro::Task<QList<ConfigProfile>> list();
    QCoro::Task<std::optional<ConfigProfile>> find(QString id);
    // Stores the profile with updatedAt set to now, in place of one with the same id or at
    // the end, and returns the stored value.
    QCoro::Task<ConfigProfile> save(ConfigProfile profile);
    QCoro::Task<> remove(QString id);
    QCoro::Task<std::optional<QString>> password(QString id);
    QCoro::Task<Credentials> credFor(QString id);
    // True when the credential store took the password.
    QCoro::Task<bool> saveNodeCred(QString id, QString user, QString password);

    // 32 lowercase hexadecimal digits from the system's secure random source.
    static QString newId();

  private:
    QCoro::Task<> _ensure();
    void _persist();
    // Writes the file; when that fails, the list goes back to `previous` and the error goes on.
    void _persistOrUndo(QList<ConfigProfile> previous);
    void _resolveFile();

    std::shared_ptr<CredentialStore> _credentials;
    QString _file;
    QList<ConfigProfile> _profiles;
    bool _loaded = false;
};
