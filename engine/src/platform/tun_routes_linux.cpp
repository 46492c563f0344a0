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

TunRoutes::TunRoutes(std::string ifName, int ifIndex, Warn warn)
    : ifName_(std::move(ifName)), ifIndex_(ifIndex), warn_(std::move(warn)) {}

Error TunRoutes::Install(const std::vector<IPPrefix>& through,
                         const std::vector<IPPrefix>& excluded,
                         const std::vector<IPPrefix>& refused) {
    std::lock_guard lock(mu_);
    netlink::Client nl;
    if (int e = nl.Open()) return SysError("open netlink socket", e);

    Error failed;
    for (const auto& dst : excluded) {
        excluded_.push_back({dst, std::nullopt});
        if ((failed = place(nl, excluded_.back()))) break;
    }
    for (size_t i = 0; !failed && i < refused.size(); ++i) {
        auto route = ownRoute(refused[i]);
        route.type = RTN_UNREACHABLE;
        if (int e = nl.AddRoute(route, false)) {
            // A kernel without that family (IPv6 switched off at boot) answers one of these.
            if (e == EAFNOSUPPORT || e == EOPNOTSUPP) continue;
            failed = SysError("add route unreachable " + refused[i].toString(), e);
            break;
        }
        added_.push_back(route);
    }
    for (size_t i = 0; !failed && i < through.size(); ++i) {
        auto route = ownRoute(through[i]);
        route.oif = ifIndex_;
        if (int e = nl.AddRoute(route, false)) {
            failed = SysError("add route " + through[i].toString() + " dev " + ifName_, e);
            break;
        }
        added_.push_back(route);
    }
    if (failed) removeLocked(nl);
    return failed;
}

Error TunRoutes::place(netlink::Client& nl, Excluded& ex) {
    std::vector<RouteEntry> table;
    if (int e = nl.DumpRoutes(ex.dst.family, table)) return SysError("read routes", e);
    const auto path = BestRouteTo(table, ex.dst, ifIndex_);
    if (!path) {
        // Ours, while the kernel keeps it, still leads out. Once it is gone (its link went
        // down) the address would follow our own routes into the adapter, and each datagram to
        // the server would come back to us to be sent again: refuse it until a way out returns.
        if (!ex.installed || !listed(table, *ex.installed)) {
            auto refuse = ownRoute(ex.dst);
            refuse.type = RTN_UNREACHABLE;
            if (int e = nl.AddRoute(refuse, true))
                return SysError("add route unreachable " + ex.dst.toString(), e);
            ex.installed = refuse;
        }
        return Error("no route to " + ex.dst.toString() + " outside the tunnel");
    }

    if (path->dst.bits >= ex.dst.bits) {
        // The machine has a route at least as specific; it already keeps the block off the device.
        if (ex.installed) {
            if (int e = nl.DeleteRoute(*ex.installed); e && !netlink::AlreadyGone(e))
                return SysError("delete route " + ex.dst.toString(), e);
            ex.installed.reset();
        }
        return {};
    }

    auto want = ownRoute(ex.dst);
    want.gateway = path->gateway;
    want.oif = path->oif;
    if (ex.installed == want) return {};
    if (int e = nl.AddRoute(want, true)) return SysError("add route " + ex.dst.toString(), e);
    ex.installed = want;
    return {};
}

void TunRoutes::Follow() {
    std::lock_guard lock(mu_);
    if (removed_) return;
    netlink::Client nl;
    if (int e = nl.Open()) {
        if (warn_) warn_(SysError("keep the server route: open netlink socket", e).text());
        return;
    }
    for (auto& ex : excluded_)
        if (auto e = place(nl, ex); e && warn_)
            warn_(Error::wrap("keep the server route", e).text());
}

Error TunRoutes::Remove() {
    std::lock_guard lock(mu_);
    removed_ = true;
    netlink::Client nl;
    if (int e = nl.Open()) return SysError("open netlink socket", e);
    return removeLocked(nl);
}

Error TunRoutes::removeLocked(netlink::Client& nl) {
    Error first;
    auto drop = [&](const RouteEntry& r) {
        if (int e = nl.DeleteRoute(r); e && !netlink::AlreadyGone(e) && !first)
            first = SysError("delete route " + r.dst.toString(), e);
    };
    for (const auto& r : added_) drop(r);
    for (const auto& ex : excluded_)
        if (ex.installed) drop(*ex.installed);
    added_.clear();
    excluded_.clear();
    return first;
}

}  // namespace pelix
