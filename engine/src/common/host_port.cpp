/*
 * Splits an address text at its last colon and parses ports, returning bad input as an Error that
 * quotes it.
 */
#include "common/host_port.h"

#include <cstdint>

namespace pelix {

Result<HostPort> SplitHostPort(const std::string& text) {
    const auto fail = [&](const char* why) { return Error("address " + text + ": " + why); };
    // "[::1]:443" splits into "[::1]" and "443"; a bare "::1" leaves the host ":" and is refused
    // below for its colon.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return fail("missing port in address");
    HostPort hp{text.substr(0, colon), text.substr(colon + 1)};
    if (!hp.host.empty() && hp.host.front() == '[') {
        if (hp.host.back() != ']') return fail("missing ']' in address");
        hp.host = hp.host.substr(1, hp.host.size() - 2);
    } else if (hp.host.find(':') != std::string::npos) {
        return fail("too many colons in address");
    } else if (hp.host.find_first_of("[]") != std::string::npos) {
        return fail("unexpected bracket in address");
    }
    return hp;
}

Result<uint16_t> ParsePort(const std::string& text) {
    // The limit of five digits keeps stoul from overflowing and throwing: "99999" reaches the
    // range test, "00080" gives 80, and "000080" is refused.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return Error("parsing \"" + text + "\": invalid syntax");
    }
    const unsigned long v = std::stoul(text);
    if (v > 65535) return Error("port " + text + " out of range 0..65535");
    return static_cast<uint16_t>(v);
}

}  // namespace pelix
