#pragma once

#include <QMap>
#include <QStringList>

#include "data/repositories/credential_store.h"

// An in-memory credential store that records every call and can be made to fail.
class MemoryCredentialStore : public CredentialStore {
  public:
    QMap<QString, QString> entries;
    QStringList calls;  // "read <key>", "write <key>", "remove <key>", in call order
    bool failing = false;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        calls << QStringLiteral("read ") + key;
        if (failing || !entries.contains(key)) co_return std::nullopt;
        co_return entries.value(key);
    }

    QCoro::Task<bool> write(QString key, QString secret) override {
        calls << QStringLiteral("write ") + key;
        if (failing) co_return false;
        entries.insert(key, secret);
        co_return true;
    }

    QCoro::Task<bool> remove(QString key) override {
        calls << QStringLiteral("remove ") + key;
        if (failing) co_return false;
        entries.remove(key);
        co_return true;
    }
};
