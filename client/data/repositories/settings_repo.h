#pragma once

#include <QCoroTask>
#include <QSettings>
#include <memory>

#include "data/models/app_settings.h"

// The user's settings and two bookkeeping values in the per-user preferences store.
// Nothing is cached: every read goes to the store. Failures throw StoreError.
class SettingsRepo {
  public:
    // The version of the terms and privacy policy that the client currently shows.
    static constexpr int kPolicyVersion = 1;

    // Opens the preferences store; fails when it cannot be used.
    static QCoro::Task<std::shared_ptr<SettingsRepo>> open();

    AppSettings load() const;
    // Writes every key in turn; a failing write stops there, earlier keys keep their values.
    QCoro::Task<> save(AppSettings settings);
    int agreedPolicyVersion() const;
    QCoro::Task<> setAgreedPolicyVersion();

  private:
    SettingsRepo() = default;
    void _write(const QString& key, const QVariant& value);
    void _remove(const QString& key);
    void _reopenAfterError();
    void _sync(const QString& key);

    std::unique_ptr<QSettings> _prefs = std::make_unique<QSettings>();
};
