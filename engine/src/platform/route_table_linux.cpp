#include "platform/route_table_linux.h"

#include <algorithm>

namespace pelix {

namespace {

bool usable(const RouteEntry& r) {
    return r.table == RT_TABLE_MAIN && r.type == RTN_UNICAST && r.oif > 0;
}

}  // namespace

bool PrefixContains(const IPPrefix& block, const IPPrefix& address) {
    if (block.family != address.family || block.bits > address.addressSize() * 8) return false;
    const size_t whole = block.bits / 8;
    if (!std::equal(block.bytes.begin(), block.bytes.begin() + whole, address.bytes.begin()))
        return false;
    const int rest = block.bits % 8;
    if (rest == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (block.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

std::optional<RouteEntry> BestRouteTo(const std::vector<RouteEntry>& table, const IPPrefix& address,
                                      int skipIf) {
    const RouteEntry* best = nullptr;
    for (const auto& r : table) {
        if (!usable(r) || r.oif == skipIf || r.protocol == kOwnRouteProtocol) continue;
        if (!PrefixContains(r.dst, address)) continue;
        if (!best || r.dst.bits > best->dst.bits ||
            (r.dst.bits == best->dst.bits && r.metric < best->metric))
            best = &r;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::vector<RouteEntry> DefaultRoutes(const std::vector<RouteEntry>& table) {
    std::vector<RouteEntry> out;
    for (const auto& r : table)
        if (usable(r) && r.dst.bits == 0) out.push_back(r);
    std::stable_sort(out.begin(), out.end(),
                     [](const RouteEntry& a, const RouteEntry& b) { return a.metric < b.metric; });
    return out;
}

std::vector<IPPrefix> DeviceRouteBlocks(const IPPrefix& prefix) {
    if (prefix.bits != 0) return {prefix};
    IPPrefix low = prefix, high = prefix;
    low.bytes = {};
    high.bytes = {};
    high.bytes[0] = 0x80;
    low.bits = high.bits = 1;
    return {low, high};
}

}  // namespace pelix
