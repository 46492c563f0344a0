#pragma once

#include "common/socket_address.h"

#include <array>
#include <cstdint>
#include <string>

namespace pelix {

// An address block of either family, e.g. 10.8.0.2/32 or ::/0.
struct IPPrefix {
    int family = AF_INET;
    std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4
    uint8_t bits = 0;

    static IPPrefix v4(const std::array<uint8_t, 4>& addr, uint8_t bits) {
        IPPrefix p;
        p.family = AF_INET;
        // The last 12 bytes stay zero; the defaulted comparison covers all 16, so equal IPv4
        // blocks need them alike.
        std::copy(addr.begin(), addr.end(), p.bytes.begin());
        p.bits = bits;
        return p;
    }
    static IPPrefix v6(const std::array<uint8_t, 16>& addr, uint8_t bits) {
        IPPrefix p;
        p.family = AF_INET6;
        p.bytes = addr;
        p.bits = bits;
        return p;
    }

    size_t addressSize() const { return family == AF_INET ? 4 : 16; }
    std::string toString() const;
    bool operator==(const IPPrefix&) const = default;
};

}  // namespace pelix
