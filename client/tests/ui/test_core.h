#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "app/client_scope.h"

// The client core as the QML tests drive it: settings, the settings store and the profile
// list can each be made to answer, wait or fail, and reconnections and exits are counted.
// The settings store itself is real, in the temporary home of the test run.
class TestCore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int reconnects READ reconnects NOTIFY changed)
    Q_PROPERTY(QVariantList exits READ exits NOTIFY changed)

  public:
    enum class Mode { answer, wait, fail };

    explicit TestCore(QObject* parent = nullptr);

    ClientScope& scope() { return _scope; }
    int reconnects() const { return _reconnects; }
    QVariantList exits() const { return _exits; }

    // Back to answering at once with defaults: nothing agreed, default settings, no
    // profiles, nothing counted, every cell to be loaded again.
    Q_INVOKABLE void reset();

    Q_INVOKABLE void setAgreed(int version);
    Q_INVOKABLE int agreed() const;

    // Each takes "answer", "wait" or "fail"; a waiting load goes on when the mode changes.
    Q_INVOKABLE void setRepoMode(const QString& mode);
    Q_INVOKABLE void setSettingsMode(const QString& mode);

    // Takes themeMode ("system", "light", "dark"), autoConnect and lastActiveConfigId.
    Q_INVOKABLE void setSettings(const QVariantMap& settings);
    Q_INVOKABLE void setProfiles(const QStringList& ids);
    // Drops the loaded settings, as the settings screen does after saving.
    Q_INVOKABLE void reloadSettings();

    Mode repoMode() const { return _repoMode; }
    Mode settingsMode() const { return _settingsMode; }
    const AppSettings& settings() const { return _settings; }
    const QStringList& profileIds() const { return _profileIds; }
    // Completes at the next change of a mode; waiting loads then look again.
    QFuture<void> nextRelease() { return _release->future(); }

  signals:
    void changed();

  private:
    void _releaseWaiting();

    AsyncCell<std::shared_ptr<SettingsRepo>> _repo;
    AsyncCell<AppSettings> _settingsCell;
    AsyncCell<QList<ConfigProfile>> _configs;
    ClientScope _scope;
    std::shared_ptr<QPromise<void>> _release;

    Mode _repoMode = Mode::answer;
    Mode _settingsMode = Mode::answer;
    AppSettings _settings;
    QStringList _profileIds;
    int _reconnects = 0;
    QVariantList _exits;
};
