/*
 * Maps level numbers to names, labels and terminal colours through one table, and names back to
 * numbers. Severity falls as the number rises, from panic at 0 to trace at 6. A number past the
 * table gets a fallback label and no colour.
 */
#include "log/level.h"

#include <array>

namespace pelix::log {
namespace {

struct LevelInfo {
    std::string_view name;
    std::string_view label;
    std::string_view color;
};

constexpr std::string_view kRed = "31";
constexpr std::string_view kYellow = "33";
constexpr std::string_view kCyan = "36";
constexpr std::string_view kWhite = "37";

// Indexed by level.
constexpr std::array<LevelInfo, TraceLevel + 1> kLevels{{
    {"panic", "PANIC", kRed},
    {"fatal", "FATAL", kRed},
    {"error", "ERROR", kRed},
    {"warn", "WARN", kYellow},
    {"info", "INFO", kCyan},
    {"debug", "DEBUG", kWhite},
    {"trace", "TRACE", kWhite},
}};

}  // namespace

std::string_view levelLabel(Level level) {
    return level < kLevels.size() ? kLevels[level].label : "UNKNOWN";
}

std::string_view levelColor(Level level) {
    return level < kLevels.size() ? kLevels[level].color : "";
}

std::string colored(std::string_view code, std::string_view text) {
    std::string out;
    // The 7 covers the fixed bytes: two before the code, the m after it and four for the reset.
    out.reserve(code.size() + text.size() + 7);
    out.append("\x1b[").append(code).append("m").append(text).append("\x1b[0m");
    return out;
}

Result<Level> ParseLevel(std::string_view name) {
    // A second spelling the table lacks. Matching is exact, so "WARN" is refused.
    if (name == "warning") return WarnLevel;
    for (Level level = 0; level < kLevels.size(); ++level) {
        if (kLevels[level].name == name) return level;
    }
    Result<Level> failed(Error("unknown log level: " + std::string(name)));
    // A caller that ignores the error gets the most verbose level.
    failed.value = TraceLevel;
    return failed;
}

}  // namespace pelix::log
