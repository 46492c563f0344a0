#include "platform/tun_routes_linux.h"

#include <algorithm>
#include <cerrno>

#include "platform/sys_error_linux.h"

namespace pelix {

namespace {

RouteEntry ownRoute(const IPPrefix& dst) {
    RouteEntry r;
    r.dst = dst;
    r.protocol = kOwnRouteProtocol;
    return r;
}

// Whether the kernel still has our route `r` (it reports more than we gave it, so only what
// tells our routes apart is compared).
bool listed(const std::vector<RouteEntry>& table, const RouteEntry& r) {
    return std::any_of(table.begin(), table.end(), [&](const RouteEntry& t) {
        return t.protocol == r.protocol && t.type == r.type && t.dst == r.dst &&
               t.gateway == r.gateway;
    });
}

}  // namespace

LinuxRouteTable::LinuxRouteTable(const std::string& ifName, Device device,
                                 const std::function<void(const std::string&)>&)
    : ifName_(ifName), device_(device) {}

Error LinuxRouteTable::Open() {
    if (int e = nl_.Open()) return SysError("open netlink socket", e);
    return {};
}

Error LinuxRouteTable::AddRefused(const IPPrefix& block, std::vector<Route>& added) {
    auto route = ownRoute(block);
    route.type = RTN_UNREACHABLE;
    if (int e = nl_.AddRoute(route, false)) {
        // A kernel without that family answers one of these.
        if (e == EAFNOSUPPORT || e == EOPNOTSUPP) return {};
        return SysError("add route unreachable " + block.toString(), e);
    }
    added.push_back(route);
    return {};
}

Error LinuxRouteTable::AddThrough(const IPPrefix& block, std::vector<Route>& added) {
    auto route = ownRoute(block);
    route.oif = device_;
    if (int e = nl_.AddRoute(route, false))
        return SysError("add route " + block.toString() + " dev " + ifName_, e);
    added.push_back(route);
    return {};
}

Error LinuxRouteTable::Place(const IPPrefix& dst, std::optional<Route>& installed) {
    std::vector<RouteEntry> table;
    if (int e = nl_.DumpRoutes(dst.family, table)) return SysError("read routes", e);
    const auto path = BestRouteTo(table, dst, device_);
    if (!path) {
        // Ours, while the kernel keeps it, still leads out. Once it is gone (its link went
        // down) the address would follow our own routes into the adapter, and each datagram to
        // the server would come back to us to be sent again: refuse it until a way out returns.
        if (!installed || !listed(table, *installed)) {
            auto refuse = ownRoute(dst);
            refuse.type = RTN_UNREACHABLE;
            if (int e = nl_.AddRoute(refuse, true))
                return SysError("add route unreachable " + dst.toString(), e);
            installed = refuse;
        }
        return Error("no route to " + dst.toString() + " outside the tunnel");
    }

    if (path->dst.bits >= dst.bits) {
        // The machine has a route at least as specific; it already keeps the block off the device.
        if (installed) {
            if (int e = nl_.DeleteRoute(*installed); e && !netlink::AlreadyGone(e))
                return SysError("delete route " + dst.toString(), e);
            installed.reset();
        }
        return {};
    }

    auto want = ownRoute(dst);
    want.gateway = path->gateway;
    want.oif = path->oif;
    if (installed == want) return {};
    if (int e = nl_.AddRoute(want, true)) return SysError("add route " + dst.toString(), e);
    installed = want;
    return {};
}

Error LinuxRouteTable::Delete(const Route& route) {
    if (int e = nl_.DeleteRoute(route); e && !netlink::AlreadyGone(e))
        return SysError("delete route " + route.dst.toString(), e);
    return {};
}

}  // namespace pelix
