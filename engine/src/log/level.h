#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace pelix::log {

// A larger level is less severe; a line is written when its level is at or below the threshold.
using Level = std::uint8_t;

inline constexpr Level PanicLevel = 0;
inline constexpr Level FatalLevel = 1;
inline constexpr Level ErrorLevel = 2;
inline constexpr Level WarnLevel = 3;
inline constexpr Level InfoLevel = 4;
inline constexpr Level DebugLevel = 5;
inline constexpr Level TraceLevel = 6;

// "INFO", "WARN", ...; "UNKNOWN" past trace.
std::string_view levelLabel(Level level);

// The ANSI colour code of the level's label, empty when it has none.
std::string_view levelColor(Level level);

// ESC[<code>m text ESC[0m
std::string colored(std::string_view code, std::string_view text);

// On failure the value is TraceLevel, so a caller that ignores the error logs everything.
Result<Level> ParseLevel(std::string_view name);

}  // namespace pelix::log
