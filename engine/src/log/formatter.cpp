/*
 * Builds the text of log lines. text joins the optional ID block, the tag and the message; line
 * puts the label and timestamp in front; Format and FormatWithSimple combine the two and settle
 * the line ending. The methods leave the formatter unchanged, so threads can share one as long as
 * nobody alters its settings.
 */
#include "log/formatter.h"

#include <cstdio>
#include <ctime>

namespace pelix::log {
namespace {

// A 256-colour code picked from the ID, kept away from colours too dark to read.
std::string idColor(std::uint32_t id) {
    // A position from 0 to 214 in the terminal's 6 by 6 by 6 colour cube, whose codes start at 16;
    // row is the red step, column holds green and blue.
    int c = static_cast<int>(id % 256 % 215);
    const int row = c / 36;
    const int column = c % 36;
    const double r = 51 * row;
    const double g = 51 * (column / 6);
    const double b = 51 * (column % 6);
    // A weighted brightness below 60 of 255 swaps the colour for its opposite in the cube. ID 1
    // gives c = 1, blue 51 and brightness about 3.7, so c becomes 214 and the code 230.
    if (0.2126 * r + 0.7152 * g + 0.0722 * b < 60) c = 215 - 36 * row - column;
    return "38;5;" + std::to_string(c + 16);
}

std::string formatTime(TimePoint now, const std::string& pattern) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buf[128];
    // strftime returns 0 when the result does not fit in buf, and the timestamp is then empty.
    const size_t n = std::strftime(buf, sizeof buf,
                                   pattern.empty() ? "%Y-%m-%d %H:%M:%S" : pattern.c_str(), &local);
    return std::string(buf, n);
}

void endWithLineFeed(std::string& line) {
    if (line.empty() || line.back() != '\n') line.push_back('\n');
}

}  // namespace

std::string Formatter::text(const Context& context, std::string_view tag, std::string_view message,
                            TimePoint now, bool colors) const {
    std::string out;
    if (context.id) {
        const std::string id = std::to_string(context.id->ID);
        out.append("[")
            .append(colors ? colored(idColor(context.id->ID), id) : id)
            .append(" ")
            .append(FormatDuration(now - context.id->CreatedAt))
            .append("] ");
    }
    if (!tag.empty()) out.append(tag).append(": ");
    out.append(message);
    return out;
}

std::string Formatter::line(Level level, std::string_view text, TimePoint now) const {
    const std::string_view label = levelLabel(level);
    const std::string_view color = levelColor(level);
    // An unknown level has an empty colour code, so its label stays plain.
    std::string out = DisableColors || color.empty() ? std::string(label) : colored(color, label);
    if (DisableTimestamp) {
        out.append(" ");
    } else if (FullTimestamp) {
        // A full timestamp goes before the label, whereas the seconds below go straight after it.
        out = formatTime(now, TimestampFormat).append(" ").append(out).append(" ");
    } else {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(now - BaseTime).count();
        char buf[32];
        // Pads to at least four digits: 65 seconds after BaseTime gives [0065], and larger counts
        // simply grow wider.
        std::snprintf(buf, sizeof buf, "[%04lld] ", static_cast<long long>(seconds));
        out.append(buf);
    }
    out.append(text);
    return out;
}

std::string Formatter::Format(const Context& context, Level level, std::string_view tag,
                              std::string_view message, TimePoint now) const {
    std::string out = line(level, text(context, tag, message, now, !DisableColors), now);
    if (!DisableLineBreak) {
        endWithLineFeed(out);
    } else if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

FormattedLine Formatter::FormatWithSimple(const Context& context, Level level, std::string_view tag,
                                          std::string_view message, TimePoint now) const {
    FormattedLine out;
    out.simple = text(context, tag, message, now, false);
    // Without colours both texts are equal, so simple is reused instead of built again. The line
    // feed is added to line alone.
    out.line =
        line(level, DisableColors ? out.simple : text(context, tag, message, now, true), now);
    endWithLineFeed(out.line);
    return out;
}

std::string FormatDuration(std::chrono::nanoseconds span) {
    using namespace std::chrono;
    if (span < 1s) return std::to_string(duration_cast<milliseconds>(span).count()) + "ms";
    if (span < 60s) {
        const auto hundredths = duration_cast<milliseconds>(span).count() / 10;
        return std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100) + "s";
    }
    // Fractions of a second are dropped and minutes are the largest unit: 3725 s gives 62 and 5,
    // so 62m5s.
    const auto seconds = duration_cast<std::chrono::seconds>(span).count();
    return std::to_string(seconds / 60) + "m" + std::to_string(seconds % 60) + "s";
}

}  // namespace pelix::log
