#pragma once

#include <linux/rtnetlink.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/ip_prefix.h"
#include "platform/route_blocks.h"

namespace pelix {

// Marks the routes this engine adds, so that leftovers of a crashed run can be found.
inline constexpr uint8_t kOwnRouteProtocol = 157;

// One route as the kernel reports it (only what choosing a path needs).
struct RouteEntry {
    IPPrefix dst;
    std::optional<std::array<uint8_t, 16>> gateway;  // the first 4 bytes for IPv4
    int oif = 0;
    uint32_t metric = 0;
    uint32_t table = RT_TABLE_MAIN;
    uint8_t protocol = RTPROT_BOOT;
    uint8_t type = RTN_UNICAST;
    bool operator==(const RouteEntry&) const = default;
};

// The route of the main table that the kernel would take to `address` without the tunnel: the
// longest matching prefix, the lowest metric among equals. Routes on interface `skipIf` and
// routes of our own are not considered.
std::optional<RouteEntry> BestRouteTo(const std::vector<RouteEntry>& table, const IPPrefix& address,
                                      int skipIf);

// The default routes of the main table, lowest metric first.
std::vector<RouteEntry> DefaultRoutes(const std::vector<RouteEntry>& table);

}  // namespace pelix
