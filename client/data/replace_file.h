#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// Replaces the file at `path` with `bytes`, all or nothing: they are written beside it and
// renamed over it, so a crash or a full disk mid-write leaves the previous file as it was. The
// folder must exist. Returns why it failed, or nothing on success.
std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes);

// Removes what a replaceFile of `path` killed mid-write left beside it: files named `path`
// plus "." and six random letters of both cases, last changed before `before` (so another process's save
// under way keeps its file).
void removeStaleTemporaries(const QString& path, const QDateTime& before);
