#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Replaces the file at `path` with `bytes`, all or nothing: they are written beside it and
// renamed over it, so a crash or a full disk mid-write leaves the previous file as it was. The
// folder must exist. Returns why it failed, or nothing on success.
std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes);
