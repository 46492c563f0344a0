#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "data/models/config_profile.h"

// What nerova-cli prints. The process holding the tunnel answers `status` with the JSON object
// of control_channel.h, which `status --json` prints as it came and `status` turns into text.
namespace cli_report {

// Lines for a person; nowMs gives the tunnel's age.
QString statusText(const QJsonObject& status, qint64 nowMs);

QJsonArray profilesArray(const QList<ConfigProfile>& profiles);
QString profilesText(const QList<ConfigProfile>& profiles);

// The line the log screen copies: "[HH:mm:ss] [INFO] [Tunnel] message".
QString logLine(const QJsonObject& entry);

// "1.5 MiB", "512 B".
QString byteSize(qint64 bytes);
// "12.0 kbit/s".
QString bitRate(qint64 bitsPerSecond);
// "2d 03:04:05", "00:00:07".
QString duration(qint64 ms);

}  // namespace cli_report
