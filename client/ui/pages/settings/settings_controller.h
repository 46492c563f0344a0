#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <optional>

#include "ui/pages/settings/settings_patches.h"

// What the settings screen shows and the changes it makes. It shows the settings as last read
// from the store: while they are read again after a change, the previous record stays, so a
// control changes only once its change has been saved and re-read.
class SettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "loading" (nothing read yet), "failed" (see error) or "ready".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool defaultEncrypted READ defaultEncrypted NOTIFY changed)
    // "dark", "light" or "system".
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
    Q_PROPERTY(bool startMinimized READ startMinimized NOTIFY changed)

  public:
    using RepoCell = SettingsPatches::RepoCell;
    using SettingsCell = SettingsPatches::SettingsCell;

    // Uses the settings of the installed client scope.
    explicit SettingsController(QObject* parent = nullptr);
    SettingsController(RepoCell& repo, SettingsCell& settings, QObject* parent = nullptr);

    QString phase() const;
    QString error() const { return _error; }
    bool defaultEncrypted() const { return _shown.value_or(AppSettings{}).defaultEncrypted; }
    QString themeMode() const { return themeModeName(_shown.value_or(AppSettings{}).themeMode); }
    bool autoConnect() const { return _shown.value_or(AppSettings{}).autoConnect; }
    bool killSwitch() const { return _shown.value_or(AppSettings{}).killSwitch; }
    bool startMinimized() const { return _shown.value_or(AppSettings{}).startMinimized; }

    // Each saves the whole record with that one field replaced, then has it read again.
    Q_INVOKABLE void setDefaultEncrypted(bool on);
    Q_INVOKABLE void setThemeMode(const QString& name);
    Q_INVOKABLE void setAutoConnect(bool on);
    Q_INVOKABLE void setKillSwitch(bool on);
    Q_INVOKABLE void setStartMinimized(bool on);

  signals:
    void changed();

  private:
    void _attach(RepoCell* repo, SettingsCell* settings);
    void _follow();
    void _patch(const AppSettings::Changes& change);

    QPointer<RepoCell> _repo;
    QPointer<SettingsCell> _settings;
    std::optional<AppSettings> _shown;
    QString _error;
    bool _loading = true;
};
