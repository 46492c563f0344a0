#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace pelix::server {

// One line on stderr, written with a single call so lines of different threads never mix.
inline void LogLine(std::string_view text) {
    std::string line = "pelix-server: ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

inline std::string HexText(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xf]);
    }
    return out;
}

// User names are whatever bytes a datagram carried: keep log lines printable.
inline std::string PrintableText(std::string_view text) {
    std::string out;
    for (char c : text) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    return out;
}

}  // namespace pelix::server
