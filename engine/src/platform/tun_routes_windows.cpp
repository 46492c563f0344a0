/*
 * Carries out the route operations of BasicTunRoutes with the IP Helper API: prefixes become
 * forwarding rows that are created or deleted one at a time. Blocks through the adapter and
 * refused blocks take the same path, with the adapter as interface. An excluded block is placed by
 * finding the system's best way out without the adapter, then copying that route's interface and
 * next hop into a row for the block alone. The caller keeps the rows it gets back, and later moves
 * and deletions work from them.
 */
#include "platform/tun_routes_windows.h"

#include <cstring>

#include "common/system_error_windows.h"
#include "platform/ip_interfaces_windows.h"
#include "platform/route_blocks.h"

namespace pelix {

// The whole union is zeroed first, so port and scope stay 0. A family other than AF_INET is
// written as IPv6.
SOCKADDR_INET SockaddrOf(const IPPrefix& prefix) {
    SOCKADDR_INET a{};
    if (prefix.family == AF_INET) {
        a.Ipv4.sin_family = AF_INET;
        std::memcpy(&a.Ipv4.sin_addr, prefix.bytes.data(), 4);
    } else {
        a.Ipv6.sin6_family = AF_INET6;
        std::memcpy(&a.Ipv6.sin6_addr, prefix.bytes.data(), 16);
    }
    return a;
}

// For IPv4 only the first four bytes are written; the rest stay as a default IPPrefix has them, so
// whole arrays can be compared in sameRoute.
IPPrefix PrefixOf(const SOCKADDR_INET& address, uint8_t bits) {
    IPPrefix p;
    p.family = address.si_family;
    if (p.family == AF_INET)
        std::memcpy(p.bytes.data(), &address.Ipv4.sin_addr, 4);
    else
        std::memcpy(p.bytes.data(), &address.Ipv6.sin6_addr, 16);
    p.bits = bits;
    return p;
}

namespace {

MIB_IPFORWARD_ROW2 newRoute(const IPPrefix& dst, NET_LUID luid) {
    MIB_IPFORWARD_ROW2 row;
    // Has to come before the assignments below, as it fills the row with its defaults, infinite
    // lifetimes among them.
    InitializeIpForwardEntry(&row);
    row.InterfaceLuid = luid;
    row.DestinationPrefix.Prefix = SockaddrOf(dst);
    row.DestinationPrefix.PrefixLength = dst.bits;
    row.NextHop.si_family = static_cast<ADDRESS_FAMILY>(dst.family);  // on-link
    // Left invalid by the initialisation; the system adds the interface's metric.
    row.Metric = 0;
    row.Protocol = RouteProtocolNetMgmt;
    return row;
}

// Compares only interface, prefix and next hop address. Metric and protocol are left out, so a row
// read back from the system still matches the one we built.
bool sameRoute(const MIB_IPFORWARD_ROW2& a, const MIB_IPFORWARD_ROW2& b) {
    return a.InterfaceLuid.Value == b.InterfaceLuid.Value &&
           PrefixOf(a.DestinationPrefix.Prefix, a.DestinationPrefix.PrefixLength) ==
               PrefixOf(b.DestinationPrefix.Prefix, b.DestinationPrefix.PrefixLength) &&
           PrefixOf(a.NextHop, 0).bytes == PrefixOf(b.NextHop, 0).bytes;
}

// The route the system would take to `dst` without the adapter `skip` and without `ours` (our
// own route to it): the longest matching prefix on a connected interface, then the lowest sum
// of route and interface metric.
Result<std::optional<MIB_IPFORWARD_ROW2>> pathTo(const IPPrefix& dst, NET_LUID skip,
                                                 const std::optional<MIB_IPFORWARD_ROW2>& ours) {
    const auto family = static_cast<ADDRESS_FAMILY>(dst.family);
    auto interfaces = ConnectedInterfaces::Read(family);
    if (!interfaces.ok()) return interfaces.error;

    MIB_IPFORWARD_TABLE2* table = nullptr;
    if (const DWORD e = GetIpForwardTable2(family, &table); e != NO_ERROR)
        return WindowsError("read routes", e);
    std::optional<MIB_IPFORWARD_ROW2> best;
    ULONG bestMetric = 0;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const auto& row = table->Table[i];
        // No metric means the interface is not among the connected ones, so its routes are passed
        // over.
        const auto metric = interfaces.value.MetricOf(row.InterfaceLuid);
        if (row.InterfaceLuid.Value == skip.Value || !metric) continue;
        // Otherwise our own route would be the longest match at the next Follow, and Place would
        // take it for the machine's and delete it.
        if (ours && sameRoute(row, *ours)) continue;
        const auto& prefix = row.DestinationPrefix;
        if (!PrefixContains(PrefixOf(prefix.Prefix, prefix.PrefixLength), dst)) continue;
        const ULONG sum = row.Metric + *metric;
        // A /8 with sum 50 beats a /0 with sum 25; between two /0 routes with sums 25 and 35 the
        // first wins. On equal sums the earlier row stays.
        if (!best || prefix.PrefixLength > best->DestinationPrefix.PrefixLength ||
            (prefix.PrefixLength == best->DestinationPrefix.PrefixLength && sum < bestMetric)) {
            best = row;
            bestMetric = sum;
        }
    }
    // `best` is a copy of the row, so it outlives the table.
    FreeMibTable(table);
    return best;
}

DWORD addRoute(const MIB_IPFORWARD_ROW2& row) {
    const DWORD e = CreateIpForwardEntry2(&row);
    // One left by a run that ended before removing it: ours now.
    return e == ERROR_OBJECT_ALREADY_EXISTS ? NO_ERROR : e;
}

// A route that went away by itself, say with its interface, counts as deleted.
DWORD deleteRoute(const MIB_IPFORWARD_ROW2& row) {
    const DWORD e = DeleteIpForwardEntry2(&row);
    return e == ERROR_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? NO_ERROR : e;
}

}  // namespace

WindowsRouteTable::WindowsRouteTable(const std::string& ifName, Device device, const Warn& warn)
    : ifName_(ifName), device_(device), warn_(warn) {}

Error WindowsRouteTable::AddRefused(const IPPrefix& block, std::vector<Route>& added) {
    // A block that was taken lands in `added` and is removed like the others; a failure ends as a
    // warning, so Install goes on.
    if (Error e = AddThrough(block, added); e && warn_) warn_(e.text());
    return {};
}

Error WindowsRouteTable::AddThrough(const IPPrefix& block, std::vector<Route>& added) {
    const auto row = newRoute(block, device_);
    if (const DWORD e = addRoute(row))
        return WindowsError("add route " + block.toString() + " dev " + ifName_, e);
    // Recorded only once the system has it, so undoing a failed Install deletes no route that was
    // refused.
    added.push_back(row);
    return {};
}

Error WindowsRouteTable::Place(const IPPrefix& dst, std::optional<Route>& installed) {
    auto path = pathTo(dst, device_, installed);
    if (!path.ok()) return path.error;
    if (!path.value) return Error("no route to " + dst.toString() + " outside the tunnel");
    const MIB_IPFORWARD_ROW2& via = *path.value;

    if (via.DestinationPrefix.PrefixLength >= dst.bits) {
        // The machine has a route at least as specific; it already keeps the block off the adapter.
        if (installed) {
            if (const DWORD e = deleteRoute(*installed))
                return WindowsError("delete route " + dst.toString(), e);
            // Reached only after the deletion worked; on failure `installed` keeps the row for a
            // later try.
            installed.reset();
        }
        return {};
    }

    auto want = newRoute(dst, via.InterfaceLuid);
    want.NextHop = via.NextHop;
    // Also protects the steps below: for an unchanged route addRoute would report success, and
    // deleteRoute would then remove that very route.
    if (installed && sameRoute(*installed, want)) return {};
    // The new path first, then the old one away: the server stays reachable throughout.
    if (const DWORD e = addRoute(want)) return WindowsError("add route " + dst.toString(), e);
    if (installed) {
        if (const DWORD e = deleteRoute(*installed); e && warn_)
            warn_(WindowsError("delete old route " + dst.toString(), e).text());
    }
    installed = want;
    return {};
}

Error WindowsRouteTable::Delete(const Route& route) {
    if (const DWORD e = deleteRoute(route)) {
        const auto& p = route.DestinationPrefix;
        return WindowsError("delete route " + PrefixOf(p.Prefix, p.PrefixLength).toString(), e);
    }
    return {};
}

}  // namespace pelix
