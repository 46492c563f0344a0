#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "log/context.h"
#include "log/level.h"

namespace pelix::log {

// A line and the same text without label, timestamp or colours (what subscribers get).
struct FormattedLine {
    std::string line;
    std::string simple;
};

// Lays out one log line. `now` is passed in so callers choose the clock.
struct Formatter {
    TimePoint BaseTime{};  // relative timestamps count whole seconds from here
    bool DisableColors = false;
    bool DisableTimestamp = false;
    bool FullTimestamp = false;
    std::string TimestampFormat{};  // strftime pattern, local time; empty: "%Y-%m-%d %H:%M:%S"
    bool DisableLineBreak = false;

    // LABEL[0005] tag: message, or with an ID: LABEL[0005] [7 350ms] tag: message.
    // Ends in exactly one line feed, or none with DisableLineBreak.
    std::string Format(const Context& context, Level level, std::string_view tag,
                       std::string_view message, TimePoint now) const;

    // As Format but always ends in a line feed.
    FormattedLine FormatWithSimple(const Context& context, Level level, std::string_view tag,
                                   std::string_view message, TimePoint now) const;

  private:
    std::string text(const Context& context, std::string_view tag, std::string_view message,
                     TimePoint now, bool colors) const;
    std::string line(Level level, std::string_view text, TimePoint now) const;
};

// 350ms, 1.5s (for 1.05 s), 2m5s.
std::string FormatDuration(std::chrono::nanoseconds span);

}  // namespace pelix::log
