/*
 * Holds the log screen's stateless parts: level sets and their chips, the filter test, and the
 * text of a line. LevelSet turns names into levels and back by way of levelKey. passes judges one
 * entry and visibleEntries applies it to a list, so a batch of arrivals and a full refilter follow
 * the same rule.
 */
#include "ui/pages/log/log_lines.h"

#include <QDateTime>
#include <array>

namespace {

// names() walks this order, so its result starts with the lowest level however the set was built.
constexpr std::array<LogLevel, 4> kLevels = {LogLevel::debug, LogLevel::info, LogLevel::warn,
                                             LogLevel::error};

}  // namespace

LevelSet LevelSet::of(std::initializer_list<LogLevel> levels) {
    LevelSet set;
    for (LogLevel level : levels) set = set.with(level);
    return set;
}

LevelSet LevelSet::fromNames(const QStringList& names) {
    LevelSet set;
    for (LogLevel level : kLevels) {
        // Names must match the lower-case key exactly; others are ignored, so "info" and "foo"
        // give info alone.
        if (names.contains(levelKey(level))) set = set.with(level);
    }
    return set;
}

QStringList LevelSet::names() const {
    QStringList out;
    for (LogLevel level : kLevels) {
        if (contains(level)) out << levelKey(level);
    }
    return out;
}

const QList<LevelChip>& levelChips() {
    static const QList<LevelChip> chips = {
        {QStringLiteral("全部"), LevelSet::all()},
        {QStringLiteral("INFO"), LevelSet::of({LogLevel::info})},
        {QStringLiteral("WARN"), LevelSet::of({LogLevel::warn})},
        {QStringLiteral("ERROR"), LevelSet::of({LogLevel::error})},
    };
    return chips;
}

int highlightedChip(const LevelSet& levels) {
    const QList<LevelChip>& chips = levelChips();
    for (qsizetype i = 0; i < chips.size(); ++i) {
        if (chips[i].levels == levels) return int(i);
    }
    // No chip has exactly this set, for example info and warn together.
    return -1;
}

QString levelKey(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return QStringLiteral("debug");
        case LogLevel::info:
            return QStringLiteral("info");
        case LogLevel::warn:
            return QStringLiteral("warn");
        case LogLevel::error:
            return QStringLiteral("error");
    }
    return {};
}

QString levelLabel(LogLevel level) {
    return levelKey(level).toUpper();
}

QString clockText(qint64 timeMs) {
    // The conversion gives local time, so the text depends on the machine's time zone.
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss"));
}

QString fullLine(const LogEntry& entry) {
    // A single arg call fills all four places in one pass, so a "%1" inside a tag or message stays
    // as it is.
    return QStringLiteral("[%1] [%2] [%3] %4")
        .arg(clockText(entry.timeMs), levelLabel(entry.level), entry.tag, entry.message);
}

bool passes(const LogEntry& entry, const LevelSet& levels, const QString& query) {
    if (!levels.contains(entry.level)) return false;
    return query.isEmpty() || entry.message.contains(query, Qt::CaseInsensitive) ||
           entry.tag.contains(query, Qt::CaseInsensitive);
}

QList<LogEntry> visibleEntries(const QList<LogEntry>& entries, const LevelSet& levels,
                               const QString& query) {
    QList<LogEntry> out;
    for (const LogEntry& e : entries) {
        if (passes(e, levels, query)) out.append(e);
    }
    return out;
}

QString joinedLines(const QList<LogEntry>& entries) {
    QStringList lines;
    lines.reserve(entries.size());
    for (const LogEntry& e : entries) lines << fullLine(e);
    // join puts no line feed after the last entry; exportTo adds its own.
    return lines.join(u'\n');
}
