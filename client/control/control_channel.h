#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QString>
#include <optional>

#include "data/models/config_profile.h"
#include "data/sources/log_entry.h"
#include "domain/tunnel_view.h"

// How nerova-cli invocations reach the process that holds the user's tunnel (the window or a
// nerova-cli connect): a local socket in the user's runtime folder, one JSON object per line
// each way. The requests:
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

// The answer to status. Scripts read its keys (`nerova-cli status --json` prints it as it came):
//   state       "loggedOut", "logging", "loggedIn", "running" or "stopping"
//   profile     {"id", "name", "serverAddr"} of the tunnel's profile, or null
//   rxBytes, txBytes   bytes received and sent since the login
//   rxRate, txRate     bits per second over the last second
//   startedAt   when the tunnel came up, milliseconds since the Unix epoch, or null
//   lastError   the last failure's message, or null
//   pid         the process holding the tunnel, or null
QJsonObject statusObject(const TunnelView& view, const std::optional<ConfigProfile>& profile,
                         qint64 pid);
// No process holds a tunnel.
QJsonObject idleStatusObject();
// One entry of the client log: {"timeMs", "level", "tag", "message"}.
QJsonObject logEntryObject(const LogEntry& entry);

void writeMessage(QLocalSocket& socket, const QJsonObject& message);
// The next complete line's object, or none when the line is too long or no object; takes the
// line either way. Call while socket.canReadLine().
std::optional<QJsonObject> takeMessage(QLocalSocket& socket);

}  // namespace control_channel
