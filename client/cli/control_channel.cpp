/*
 * Names the socket and lock files and frames messages as one JSON object per line. writeMessage
 * and takeMessage are the two ends of that format.
 */
#include "cli/control_channel.h"

#include <QDir>
#include <QJsonDocument>
#include <QStandardPaths>

namespace control_channel {

namespace {

// Qt checks that the folder is the user's own and closed to others (or makes it so).
QString inRuntimeFolder(const QString& name) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Joining a name to an empty folder would give a path relative to the current directory, so
    // the result stays empty.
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
    // Compact JSON escapes newlines inside strings, so the one added here can only be the end of
    // the message.
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
}

std::optional<QJsonObject> takeMessage(QLocalSocket& socket) {
    // Asking for one byte over the limit exposes a line that is too long: 65536 bytes with the
    // newline pass, 65537 do not.
    const QByteArray line = socket.readLine(kMaxLine + 1);
    if (line.size() > kMaxLine || !line.endsWith('\n')) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace control_channel
