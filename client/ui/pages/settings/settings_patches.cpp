/*
 * Serialises settings changes: patch queues one, and a single running _drain loads, alters and
 * saves the record for each in turn, then has the settings read again.
 */
#include "ui/pages/settings/settings_patches.h"

SettingsPatches& SettingsPatches::of(RepoCell& repo, SettingsCell& settings) {
    // The queue is found as a direct child of the settings cell, so one cell has one queue; the
    // repo passed in counts only when the queue is created.
    auto* queue = settings.findChild<SettingsPatches*>(QString(), Qt::FindDirectChildrenOnly);
    if (!queue) queue = new SettingsPatches(repo, settings);
    return *queue;
}

SettingsPatches::SettingsPatches(RepoCell& repo, SettingsCell& settings)
    : QObject(&settings), _repo(&repo), _settings(&settings) {}

void SettingsPatches::patch(const AppSettings::Changes& change) {
    _queue.push_back(change);
    // A second drain would interleave its load and save with the first, and one change could
    // overwrite the other.
    if (!_draining) _drain();
}

QCoro::Task<> SettingsPatches::_drain() {
    QPointer<SettingsPatches> self(this);
    _draining = true;
    while (self && !_queue.empty()) {
        const AppSettings::Changes change = _queue.front();
        bool saved = false;
        try {
            if (!_repo) throw std::runtime_error("no settings store");
            const std::shared_ptr<SettingsRepo> repo = co_await _repo->value();
            if (!self) co_return;
            const AppSettings record = repo->load().copyWith(change);
            co_await repo->save(record);
            saved = true;
        } catch (...) {
            // Given up: the screen keeps showing what the store held before.
        }
        if (!self) co_return;
        // The change leaves the queue only after its attempt has ended, so pending() counts the
        // one in progress.
        _queue.pop_front();
        if (saved && _settings) _settings->invalidate();
    }
    if (!self) co_return;
    _draining = false;
    emit drained();
}
