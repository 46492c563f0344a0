/*
 * Picks routes from a list of kernel entries: the best one to an address, or the default routes in
 * order of preference.
 */
#include "platform/route_table_linux.h"

#include <algorithm>

namespace pelix {

namespace {

bool usable(const RouteEntry& r) {
    return r.table == RT_TABLE_MAIN && r.type == RTN_UNICAST && r.oif > 0;
}

}  // namespace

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
    // Stable, so routes of equal metric keep the order of the table.
    std::stable_sort(out.begin(), out.end(),
                     [](const RouteEntry& a, const RouteEntry& b) { return a.metric < b.metric; });
    return out;
}

}  // namespace pelix
