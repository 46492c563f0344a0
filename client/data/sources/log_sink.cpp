#include "data/sources/log_sink.h"

#include <QDateTime>
#include <QRegularExpression>

QString maskSecrets(const QString& message) {
    static const QRegularExpression pwdRe(
        QStringLiteral("(password|pwd|token)=\\S+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString masked = message;
    return masked.replace(pwdRe, QStringLiteral("\\1=***"));
}

LogSink::LogSink(QObject* parent) : QObject(parent) {}

LogSink& LogSink::instance() {
    static LogSink sink;
    return sink;
}

void LogSink::i(const QString& message) {
    _push(LogLevel::info, message);
}

void LogSink::w(const QString& message) {
    _push(LogLevel::warn, message);
}

LogStream* LogSink::stream(QObject* parent) {
    auto* stream = new LogStream(parent);
    _streams.append(stream);
    return stream;
}

QList<LogEntry> LogSink::snapshot() const {
    return _entries;
}

// The notice's tag "Log" and text "cleared" are what the log screen lists (and copies) after a
// clear; they tell it apart from the client's "Tunnel" entries.
void LogSink::clear() {
    _entries.clear();
    _offer({QDateTime::currentMSecsSinceEpoch(), LogLevel::info, QStringLiteral("Log"),
            QStringLiteral("cleared")});
}

// Every entry the client writes carries the tag "Tunnel", whatever part wrote it: the log
// screen's search matches tags and exported logs show it, so users' searches rely on it.
void LogSink::_push(LogLevel level, const QString& message) {
    const LogEntry entry{QDateTime::currentMSecsSinceEpoch(), level, QStringLiteral("Tunnel"),
                         maskSecrets(message)};
    _entries.append(entry);
    if (_entries.size() > kCapacity) _entries.removeFirst();
    _offer(entry);
}

// Subscribers are fixed now; delivery waits for the event loop.
void LogSink::_offer(const LogEntry& entry) {
    _streams.removeIf([](const QPointer<LogStream>& s) { return s.isNull(); });
    for (const QPointer<LogStream>& s : std::as_const(_streams)) {
        QMetaObject::invokeMethod(
            s.data(), [s, entry] { emit s->entry(entry); }, Qt::QueuedConnection);
    }
}
