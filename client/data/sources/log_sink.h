#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "data/sources/log_entry.h"

// A live feed of new log entries, from its creation on. Each entry arrives through the
// event loop after the call that wrote it has returned. Deleting it ends the subscription.
class LogStream : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

  signals:
    void entry(const LogEntry& entry);
};

// The client's in-memory log: at most kCapacity entries, oldest first, with secrets of the
// form key=value masked before they are kept. Used from the user-interface thread only.
class LogSink : public QObject {
    Q_OBJECT

  public:
    static constexpr qsizetype kCapacity = 1000;

    explicit LogSink(QObject* parent = nullptr);

    // The client's one log, created on first use.
    static LogSink& instance();

    void i(const QString& message);
    void w(const QString& message);
    // A new subscription owned by parent; it sees only entries written from now on.
    LogStream* stream(QObject* parent);
    QList<LogEntry> snapshot() const;
    // Empties the log; subscribers get a "cleared" notice that is not kept.
    void clear();

  private:
    void _push(LogLevel level, const QString& message);
    void _offer(const LogEntry& entry);

    QList<LogEntry> _entries;
    QList<QPointer<LogStream>> _streams;
};

// The client log, as every part of the client reaches it.
inline LogSink& log() {
    return LogSink::instance();
}

// Replaces the value of every password, pwd or token key (any letter case) with "***".
QString maskSecrets(const QString& message);
