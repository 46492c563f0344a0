#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "log/level.h"

namespace pelix::log {

using TimePoint = std::chrono::system_clock::time_point;

// Identifies one logical operation across many lines; lines show its age.
struct ID {
    std::uint32_t ID = 0;
    TimePoint CreatedAt{};
};

// Passed along with a logging call; the engine's own calls pass an empty one.
struct Context {
    std::optional<log::ID> id{};
    std::optional<Level> overrideLevel{};
};

// An override can only make a call less severe, never promote it.
inline Level OverrideLevelFromContext(Level level, const Context& context) {
    if (context.overrideLevel && *context.overrideLevel >= level) return *context.overrideLevel;
    return level;
}

}  // namespace pelix::log
