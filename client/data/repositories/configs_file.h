#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

#include "data/models/config_profile.h"

// The contents of "configs.json": a compact UTF-8 JSON array of profile objects, each
// with its ten keys in a fixed order (which QJsonObject cannot keep, hence a writer of our own).
// The key names are the file's format: files of earlier runs are read by them.
QByteArray encodeConfigs(const QList<ConfigProfile>& profiles);

// The profiles of a file, or nullopt when the file must be rejected as a whole.
std::optional<QList<ConfigProfile>> decodeConfigs(const QByteArray& bytes);
