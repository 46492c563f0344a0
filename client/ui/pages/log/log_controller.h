#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include "data/sources/log_sink.h"
#include "ui/pages/log/log_lines.h"

// The log screen's state and actions, and its list of shown entries, newest first. It starts
// from the log's snapshot and follows the log's feed for as long as it lives. Its own list
// keeps at most kCapacity entries, like the log, dropping the oldest, so a screen left open
// for days does not grow without bound. Entries that arrive close together join the list as one
// insertion, at most once per kBatchMs: a busy log then relays the list out once per batch rather
// than once per entry.
class LogController : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The search text; entries pass when their tag or message contains it in any letter case.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY filterChanged)
    // The lower-case names of the levels shown, in level order.
    Q_PROPERTY(QStringList levels READ levels WRITE setLevels NOTIFY filterChanged)
    // Each chip as a map of label and levels, left to right.
    Q_PROPERTY(QVariantList chips READ chips CONSTANT)
    // The chip whose levels are exactly those shown, or -1.
    Q_PROPERTY(int highlightedChip READ highlightedChip NOTIFY filterChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY countsChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY countsChanged)
    // The centre text when nothing is shown; empty while something is.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY countsChanged)

  public:
    static constexpr qsizetype kCapacity = LogSink::kCapacity;
    static constexpr int kBatchMs = 100;

    enum Role {
        TimeRole = Qt::UserRole + 1,
        LevelRole,
        LevelLabelRole,
        TagRole,
        MessageRole,
        LineRole
    };

    // Follows the client's log.
    explicit LogController(QObject* parent = nullptr);
    LogController(LogSink& sink, QObject* parent);

    QString query() const { return _query; }
    void setQuery(const QString& query);
    QStringList levels() const { return _levels.names(); }
    void setLevels(const QStringList& names);
    QVariantList chips() const;
    int highlightedChip() const { return ::highlightedChip(_levels); }
    int entryCount() const { return int(_entries.size()); }
    int shownCount() const { return int(_shown.size()); }
    QString emptyText() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The shown entries as full lines, oldest first, one per line.
    Q_INVOKABLE QString shownText() const;
    Q_INVOKABLE void copyAll() const;
    Q_INVOKABLE static void copyText(const QString& text);
    // Empties the log and this list; the log's "cleared" notice follows through the feed.
    Q_INVOKABLE void clear();
    // Writes shownText() and a final line feed to a local file; returns the reason it failed, or
    // an empty text.
    Q_INVOKABLE QString exportTo(const QUrl& file) const;

  signals:
    void filterChanged();
    void countsChanged();

  private:
    void _append(const LogEntry& entry);
    // Moves the entries that have arrived into the list: one removal of the rows that leave,
    // one insertion of those that pass the filter, one countsChanged.
    void _flush();
    // Moves the arrived entries into _entries without telling the view; for a reset that follows.
    void _takePending();
    void _refilter();

    QPointer<LogSink> _sink;
    QList<LogEntry> _entries;  // oldest first
    QList<LogEntry> _shown;    // the entries that pass the filter, oldest first
    QList<LogEntry> _pending;  // arrived, not yet in the list; oldest first
    QTimer _batch;
    QString _query;
    LevelSet _levels = LevelSet::all();
};
