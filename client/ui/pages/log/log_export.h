#pragma once

#include <QString>

// Writes `text` as UTF-8 to the file at `path`, replacing it whole: an existing file is left as
// it was unless every byte was written. Returns the reason on failure, empty on success.
QString writeTextFile(const QString& path, const QString& text);
