#pragma once

#include <QObject>
#include <QString>

namespace LogLevels {
Q_NAMESPACE
// In order of severity; the client itself writes only info and warn.
enum class LogLevel { debug, info, warn, error };
Q_ENUM_NS(LogLevel)
}  // namespace LogLevels
using LogLevels::LogLevel;

// One line of the client log; its message is already masked.
struct LogEntry {
    Q_GADGET
    Q_PROPERTY(qint64 timeMs MEMBER timeMs CONSTANT)
    Q_PROPERTY(LogLevels::LogLevel level MEMBER level CONSTANT)
    Q_PROPERTY(QString tag MEMBER tag CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)

  public:
    qint64 timeMs = 0;  // milliseconds since the Unix epoch
    LogLevel level = LogLevel::info;
    QString tag;
    QString message;

    bool operator==(const LogEntry&) const = default;
};
