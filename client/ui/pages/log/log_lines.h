#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "data/sources/log_entry.h"

// A set of log levels, as the log screen filters by them.
class LevelSet {
  public:
    constexpr LevelSet() = default;
    static constexpr LevelSet all() { return LevelSet(0b1111); }
    static LevelSet of(std::initializer_list<LogLevel> levels);
    // Lower-case level names; unknown names are left out.
    static LevelSet fromNames(const QStringList& names);

    bool contains(LogLevel level) const { return _bits & bit(level); }
    LevelSet with(LogLevel level) const { return LevelSet(_bits | bit(level)); }
    // In level order.
    QStringList names() const;

    bool operator==(const LevelSet&) const = default;

  private:
    constexpr explicit LevelSet(unsigned bits) : _bits(bits) {}
    static constexpr unsigned bit(LogLevel level) { return 1u << unsigned(level); }

    unsigned _bits = 0;
};

// A quick filter of the log screen: its label and the levels it selects.
struct LevelChip {
    QString label;
    LevelSet levels;
};

// "全部", "INFO", "WARN", "ERROR", left to right.
const QList<LevelChip>& levelChips();
// The chip whose set is exactly `levels`, or -1 when none is (a set made in the filter sheet).
int highlightedChip(const LevelSet& levels);

// "debug", "info", ...: the name QML uses.
QString levelKey(LogLevel level);
// "DEBUG", "INFO", ...: the name people read.
QString levelLabel(LogLevel level);
// The entry's time as HH:mm:ss in the local time zone.
QString clockText(qint64 timeMs);
// One line, as both copy actions and the export write it: "[09:05:03] [INFO] [Tunnel] connected".
QString fullLine(const LogEntry& entry);

// The entries whose level is in `levels` and whose tag or message contains `query` in any
// letter case, in the order given.
QList<LogEntry> visibleEntries(const QList<LogEntry>& entries, const LevelSet& levels,
                               const QString& query);
bool passes(const LogEntry& entry, const LevelSet& levels, const QString& query);
// Full lines joined by line feeds, none after the last.
QString joinedLines(const QList<LogEntry>& entries);
