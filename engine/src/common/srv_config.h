#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/ip_address.h"

namespace pelix {

// What a successful login yields.
struct SrvConfig {
    std::array<uint8_t, 2> SID{};
    std::array<uint8_t, 4> Token{};
    uint32_t Encrypt = 0;  // 1 selects masked data packets
    IPv4Address VIP;
    uint32_t MTU = 0;
    std::vector<IPv4Address> DNSServers;
    IPv4Address Gateway;
};

}  // namespace pelix
