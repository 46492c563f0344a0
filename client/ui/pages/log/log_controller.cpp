/*
 * Presents a live log as a list model built on three lists: _pending collects arrivals, _entries
 * holds the latest ones up to kCapacity, and _shown is the part of _entries that passes the
 * filter. _append starts a single-shot timer, and _flush then moves the batch over with row
 * removals and insertions. A filter change or a clear stops the timer and resets the model
 * instead. The lists run oldest first but the rows newest first, so row numbers are mirrored.
 */
#include "ui/pages/log/log_controller.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/client_scope.h"
#include "app/providers.h"
#include "data/replace_file.h"

namespace {

// The client's log as the providers hold it; the process's own outside a client run.
LogSink& clientLog() {
    ClientScope* scope = ClientScope::installed();
    return scope ? scope->providers().log() : log();
}

}  // namespace

LogController::LogController(QObject* parent) : LogController(clientLog(), parent) {}

LogController::LogController(LogSink& sink, QObject* parent)
    : QAbstractListModel(parent), _sink(&sink), _entries(sink.snapshot()) {
    if (_entries.size() > kCapacity) _entries.remove(0, _entries.size() - kCapacity);
    // The starting filter, all levels and an empty query, hides nothing, so no filtering is
    // needed.
    _shown = _entries;
    _batch.setSingleShot(true);
    _batch.setInterval(kBatchMs);
    connect(&_batch, &QTimer::timeout, this, &LogController::_flush);
    // The feed ends with this object: nothing arrives once the screen is gone.
    connect(sink.stream(this), &LogStream::entry, this, &LogController::_append);
}

void LogController::setQuery(const QString& query) {
    if (query == _query) return;
    _query = query;
    _refilter();
}

void LogController::setLevels(const QStringList& names) {
    const LevelSet levels = LevelSet::fromNames(names);
    // Sets are compared, not name lists, so the same names in another order cause no reset.
    if (levels == _levels) return;
    _levels = levels;
    _refilter();
}

QVariantList LogController::chips() const {
    QVariantList out;
    for (const LevelChip& chip : levelChips()) {
        out.append(QVariantMap{{QStringLiteral("label"), chip.label},
                               {QStringLiteral("levels"), chip.levels.names()}});
    }
    return out;
}

QString LogController::emptyText() const {
    if (_entries.isEmpty()) return QStringLiteral("— 暂无日志 —");
    if (_shown.isEmpty()) return QStringLiteral("没有匹配的日志");
    return {};
}

int LogController::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant LogController::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _shown.size()) return {};
    // Row 0 is the newest.
    const LogEntry& e = _shown[_shown.size() - 1 - index.row()];
    switch (role) {
        case TimeRole:
            return clockText(e.timeMs);
        case LevelRole:
            return levelKey(e.level);
        case LevelLabelRole:
            return levelLabel(e.level);
        case TagRole:
            return e.tag;
        case MessageRole:
            return e.message;
        case LineRole:
            return fullLine(e);
    }
    return {};
}

QHash<int, QByteArray> LogController::roleNames() const {
    return {{TimeRole, "time"}, {LevelRole, "level"},     {LevelLabelRole, "levelLabel"},
            {TagRole, "tag"},   {MessageRole, "message"}, {LineRole, "line"}};
}

QString LogController::shownText() const {
    return joinedLines(_shown);
}

void LogController::copyAll() const {
    copyText(shownText());
}

void LogController::copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void LogController::clear() {
    if (_sink) _sink->clear();
    // Entries still waiting are dropped and the timer stopped; a later flush would otherwise put
    // them into the emptied list.
    _pending.clear();
    _batch.stop();
    beginResetModel();
    _entries.clear();
    _shown.clear();
    endResetModel();
    emit countsChanged();
}

QString LogController::exportTo(const QUrl& file) const {
    if (!file.isLocalFile()) return QStringLiteral("not a local file: %1").arg(file.toString());
    QString text = shownText();
    // With nothing shown, the file is written empty rather than with a lone line feed.
    if (!text.isEmpty()) text += u'\n';
    return replaceFile(file.toLocalFile(), text.toUtf8()).value_or(QString());
}

void LogController::_append(const LogEntry& entry) {
    _pending.append(entry);
    // A running timer is not restarted, so a steady stream of entries cannot keep putting the
    // flush off.
    if (!_batch.isActive()) _batch.start();
}

void LogController::_flush() {
    if (_pending.isEmpty()) return;
    QList<LogEntry> arrived = std::exchange(_pending, {});
    // More than the list holds: the oldest of them would leave at once.
    if (arrived.size() > kCapacity) arrived.remove(0, arrived.size() - kCapacity);
    // If kCapacity were 1000, 990 held and 30 arrived would make 20 leave. As arrived was cut to
    // kCapacity, this never exceeds the size of _entries, which the count below relies on.
    const qsizetype leaving = std::max<qsizetype>(0, _entries.size() + arrived.size() - kCapacity);
    // The shown ones among the oldest entries are the first shown ones: the last rows.
    const auto shownLeaving = std::count_if(_entries.cbegin(), _entries.cbegin() + leaving,
                                            [this](const LogEntry& e) { return passes(e, _levels, _query); });
    if (shownLeaving > 0) {
        const int last = int(_shown.size()) - 1;
        // The rows are announced before _shown changes, as the model contract requires. With 8
        // shown and 3 leaving, last is 7 and rows 5 to 7 go, which are indexes 0 to 2 of _shown.
        beginRemoveRows({}, last - int(shownLeaving) + 1, last);
        _shown.remove(0, shownLeaving);
        endRemoveRows();
    }
    _entries.remove(0, leaving);
    QList<LogEntry> passing;
    for (const LogEntry& e : std::as_const(arrived)) {
        if (passes(e, _levels, _query)) passing.append(e);
    }
    _entries.append(arrived);
    if (!passing.isEmpty()) {
        // Row 0 is the newest: the arrivals take the rows above the rest, newest first.
        beginInsertRows({}, 0, int(passing.size()) - 1);
        _shown.append(passing);
        endInsertRows();
    }
    // Sent even when no arrival passes the filter, since entryCount and emptyText depend on
    // _entries too.
    emit countsChanged();
}

// Trimming here may drop entries that _shown still holds, so the caller must rebuild _shown within
// a model reset.
void LogController::_takePending() {
    _batch.stop();
    _entries.append(std::exchange(_pending, {}));
    if (_entries.size() > kCapacity) _entries.remove(0, _entries.size() - kCapacity);
}

void LogController::_refilter() {
    // Taken first, so that the rebuilt rows include the arrivals and no flush adds them a second
    // time.
    _takePending();
    beginResetModel();
    _shown = visibleEntries(_entries, _levels, _query);
    endResetModel();
    emit filterChanged();
    emit countsChanged();
}
