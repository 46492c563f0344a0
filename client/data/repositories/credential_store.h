#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// The per-user secure store of secrets, keyed by text. Failures are reported, not thrown:
// the configuration store decides which ones matter.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // The stored secret; nullopt when the key is absent or the store failed.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Whether the secret was stored.
    virtual QCoro::Task<bool> write(QString key, QString secret) = 0;
    // Whether the store answered without error (an absent key counts as removed).
    virtual QCoro::Task<bool> remove(QString key) = 0;
};
