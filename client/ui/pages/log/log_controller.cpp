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
    _shown = _entries;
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
    beginResetModel();
    _entries.clear();
    _shown.clear();
    endResetModel();
    emit countsChanged();
}

QString LogController::exportTo(const QUrl& file) const {
    if (!file.isLocalFile()) return QStringLiteral("not a local file: %1").arg(file.toString());
    QString text = shownText();
    if (!text.isEmpty()) text += u'\n';
    return replaceFile(file.toLocalFile(), text.toUtf8()).value_or(QString());
}

void LogController::_append(const LogEntry& entry) {
    _entries.append(entry);
    if (_entries.size() > kCapacity) {
        const LogEntry dropped = _entries.takeFirst();
        // The oldest entry, when shown, is the first shown one: the last row.
        if (passes(dropped, _levels, _query)) {
            const int last = int(_shown.size()) - 1;
            beginRemoveRows({}, last, last);
            _shown.removeFirst();
            endRemoveRows();
        }
    }
    if (passes(entry, _levels, _query)) {
        beginInsertRows({}, 0, 0);
        _shown.append(entry);
        endInsertRows();
    }
    emit countsChanged();
}

void LogController::_refilter() {
    beginResetModel();
    _shown = visibleEntries(_entries, _levels, _query);
    endResetModel();
    emit filterChanged();
    emit countsChanged();
}
