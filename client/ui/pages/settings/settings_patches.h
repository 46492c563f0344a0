#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>

#include "data/models/app_settings.h"
#include "data/repositories/settings_repo.h"
#include "domain/async_cell.h"

// The settings screen's changes on their way to the store, one at a time. Each record is
// built from what the store holds when its turn comes, so a change made before an earlier one
// has been re-read keeps the earlier one, and so does a change made by another writer since
// the screen last read the settings (the last connected profile). After each successful save
// the settings are marked stale; after a failed one they are not, and the screen keeps the
// values it shows. The queue belongs to the settings it writes and outlives the screen, so a
// change made just before leaving still reaches the store and the theme.
class SettingsPatches : public QObject {
    Q_OBJECT

  public:
    using RepoCell = AsyncCell<std::shared_ptr<SettingsRepo>>;
    using SettingsCell = AsyncCell<AppSettings>;

    // The one queue of these settings, made on first use.
    static SettingsPatches& of(RepoCell& repo, SettingsCell& settings);

    void patch(const AppSettings::Changes& change);
    // Changes not yet saved or given up.
    int pending() const { return int(_queue.size()); }

  signals:
    // The last queued change has been saved or given up.
    void drained();

  private:
    SettingsPatches(RepoCell& repo, SettingsCell& settings);
    QCoro::Task<> _drain();

    QPointer<RepoCell> _repo;
    QPointer<SettingsCell> _settings;
    std::deque<AppSettings::Changes> _queue;
    bool _draining = false;
};
