/*
 * Turns tunnel state, log entries and requests into one-line JSON objects and back, and names the
 * socket and lock files. Both paths come from the same runtime folder, so they are empty together
 * when there is none. Compact JSON escapes newlines inside strings, so the newline that
 * writeMessage appends can only mean the end of a message, which is what takeMessage relies on.
 */
#include "control/control_channel.h"

#include <QDir>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QStandardPaths>

namespace control_channel {

namespace {

// The text is the enumerator's own name from Qt's meta-object, so the enum must be registered with
// Qt, and renaming an enumerator changes what clients receive.
template <typename Enum>
QString enumKey(Enum value) {
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value)));
}

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Qt checks that the folder is the user's own and closed to others (or makes it so).
QString inRuntimeFolder(const QString& name) {
    // An empty folder must stay an empty path: joined with the name it would become a file
    // relative to the current directory.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

}  // namespace

QString socketPath() {
    return inRuntimeFolder(QStringLiteral("nerova-cli.socket"));
}

QString lockPath() {
    return inRuntimeFolder(QStringLiteral("nerova-cli.lock"));
}

void writeMessage(QLocalSocket& socket, const QJsonObject& message) {
    // The write is buffered; flush() sends what the socket accepts at once and does not wait for
    // the rest.
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
}

QJsonObject statusObject(const TunnelView& view, const std::optional<ConfigProfile>& profile,
                         qint64 pid) {
    QJsonObject object{
        {QStringLiteral("state"), enumKey(view.state)},
        {QStringLiteral("rxBytes"), view.stats.rxBytes},
        {QStringLiteral("txBytes"), view.stats.txBytes},
        {QStringLiteral("rxRate"), view.stats.rxRate},
        {QStringLiteral("txRate"), view.stats.txRate},
        {QStringLiteral("startedAt"),
         view.stats.startedAt ? QJsonValue(*view.stats.startedAt) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("lastError"), optionalText(view.lastError)},
        {QStringLiteral("pid"), pid},
        {QStringLiteral("profile"), QJsonValue(QJsonValue::Null)},
    };
    // Only these three fields are sent; the profile's username stays out of the answer.
    if (profile) {
        object[QStringLiteral("profile")] = QJsonObject{
            {QStringLiteral("id"), profile->id},
            {QStringLiteral("name"), profile->name},
            {QStringLiteral("serverAddr"), profile->serverAddr},
        };
    }
    return object;
}

QJsonObject idleStatusObject() {
    // Built from a default view so that the idle answer has the same keys as a live one; the 0 is
    // only a placeholder until pid becomes null.
    QJsonObject object = statusObject(TunnelView{}, std::nullopt, 0);
    object[QStringLiteral("pid")] = QJsonValue(QJsonValue::Null);
    return object;
}

QJsonObject logEntryObject(const LogEntry& entry) {
    return QJsonObject{
        {QStringLiteral("timeMs"), entry.timeMs},
        {QStringLiteral("level"), enumKey(entry.level)},
        {QStringLiteral("tag"), entry.tag},
        {QStringLiteral("message"), entry.message},
    };
}

std::optional<QJsonObject> takeMessage(QLocalSocket& socket) {
    // The one extra byte tells a full line from an overlong one: 65536 bytes including the newline
    // pass, while a longer line yields 65537 and is refused.
    const QByteArray line = socket.readLine(kMaxLine + 1);
    if (line.size() > kMaxLine || !line.endsWith('\n')) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace control_channel
