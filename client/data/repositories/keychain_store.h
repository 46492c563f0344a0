#pragma once

#include "data/repositories/credential_store.h"

// The platform's credential store through qtkeychain (Secret Service on Linux, Credential
// Manager on Windows). Its plaintext fallback stays off. The service name is the one earlier
// runs stored the passwords under.
class KeychainStore : public CredentialStore {
  public:
    explicit KeychainStore(QString service = QStringLiteral("Nerova"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString secret) override;
    QCoro::Task<bool> remove(QString key) override;

  private:
    QString _service;
};
