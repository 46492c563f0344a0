#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/error.h"

namespace pelix::log {

template <class T>
concept HasToString = requires(const T& value) {
    { value.toString() } -> std::convertible_to<std::string_view>;
};

template <class T>
inline constexpr bool kUnsupportedPart = false;

// Appends one message part: texts as they are, integers in decimal, booleans as true/false,
// null pointers and empty errors as "nil", errors by their text, anything else by toString().
template <class T>
void appendPart(std::string& out, const T& part) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        out += "nil";
    } else if constexpr (std::is_same_v<T, bool>) {
        out += part ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        out += part;
    } else if constexpr (std::is_integral_v<T>) {  // int8_t and uint8_t included: numbers
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, part).ptr;
        out.append(buf, end);
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        out += part ? std::string_view(part) : std::string_view("nil");
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out += std::string_view(part);
    } else if constexpr (std::is_same_v<T, Error>) {
        out += part ? std::string_view(part.text()) : std::string_view("nil");
    } else if constexpr (HasToString<T>) {
        out += part.toString();
    } else {
        static_assert(kUnsupportedPart<T>, "unsupported log message part");
    }
}

// The parts with no separator: ("Tunnel disconnected", "reason", err) stay glued together.
template <class... Parts>
std::string joinParts(const Parts&... parts) {
    std::string out;
    (appendPart(out, parts), ...);
    return out;
}

}  // namespace pelix::log
