#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "data/models/config_profile.h"
#include "data/sources/log_entry.h"
#include "domain/tunnel_view.h"

// What nerova-cli prints. The running connect answers `status` with the JSON object, which
// `status --json` prints as it came and `status` turns into text. Its keys:
//   state       "loggedOut", "logging", "loggedIn", "running" or "stopping"
//   profile     {"id", "name", "serverAddr"} of the tunnel's profile, or null
//   rxBytes, txBytes   bytes received and sent since the login
//   rxRate, txRate     bits per second over the last second
//   startedAt   when the tunnel came up, milliseconds since the Unix epoch, or null
//   lastError   the last failure's message, or null
//   pid         the process holding the tunnel, or null
namespace cli_report {

QJsonObject statusObject(const TunnelView& view, const std::optional<ConfigProfile>& profile,
                         qint64 pid);
// No process holds a tunnel.
QJsonObject idleStatusObject();
// Lines for a person; nowMs gives the tunnel's age.
QString statusText(const QJsonObject& status, qint64 nowMs);

QJsonArray profilesArray(const QList<ConfigProfile>& profiles);
QString profilesText(const QList<ConfigProfile>& profiles);

QJsonObject logEntryObject(const LogEntry& entry);
// The line the log screen copies: "[HH:mm:ss] [INFO] [Tunnel] message".
QString logLine(const QJsonObject& entry);

// "1.5 MiB", "512 B".
QString byteSize(qint64 bytes);
// "12.0 kbit/s".
QString bitRate(qint64 bitsPerSecond);
// "2d 03:04:05", "00:00:07".
QString duration(qint64 ms);

}  // namespace cli_report
