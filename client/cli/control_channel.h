#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QString>
#include <optional>

// How nerova-cli invocations reach the one that holds the tunnel: a local socket in the user's
// runtime folder, one JSON object per line each way. The requests:
//   {"request":"status"}                 one status object back
//   {"request":"disconnect"}             {"disconnected":true} once the tunnel is down
//   {"request":"log","follow":<bool>}    the log's entries one per line; with follow the
//                                        connection stays open and new entries follow
namespace control_channel {

inline constexpr qint64 kMaxLine = 64 * 1024;

// The socket's path; empty when the user has no usable runtime folder.
QString socketPath();
// Held by the process that holds the tunnel, so only one does.
QString lockPath();

void writeMessage(QLocalSocket& socket, const QJsonObject& message);
// The next complete line's object, or none when the line is too long or no object; takes the
// line either way. Call while socket.canReadLine().
std::optional<QJsonObject> takeMessage(QLocalSocket& socket);

}  // namespace control_channel
