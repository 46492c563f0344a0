#pragma once

// Small helpers shared by the tunnel controller's source files.

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

namespace tunnel_support {

// Given as lastError in copyWith, clears it.
inline const std::optional<QString> kNoError;

inline qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

inline QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace tunnel_support
