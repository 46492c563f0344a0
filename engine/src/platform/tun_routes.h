#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/ip_prefix.h"
#include "platform/monitors.h"
#include "platform/route_blocks.h"
#include "platform/tun_device.h"

namespace pelix {

// The routes a TUN device adds: blocks through the device, excluded blocks (the server) kept on
// the path that reached them before the device existed, and refused blocks that must not leave
// beside the tunnel. Thread-safe: Follow runs on a monitor's thread.
//
// `Table` is one system's routing table, opened for one operation (tun_routes_<system>.h):
//   Table(const std::string& ifName, Device device, const Warn& warn); Error Open();
//   Error AddRefused(const IPPrefix& block, std::vector<Route>& added);
//   Error AddThrough(const IPPrefix& block, std::vector<Route>& added);
//   Error Place(const IPPrefix& dst, std::optional<Route>& installed);  // onto the present path
//   Error Delete(const Route& route);  // a route already gone is no error
template <class Table>
class BasicTunRoutes {
  public:
    using Warn = std::function<void(const std::string&)>;
    using Device = typename Table::Device;
    using Route = typename Table::Route;

    BasicTunRoutes(std::string ifName, Device device, Warn warn)
        : ifName_(std::move(ifName)), device_(device), warn_(std::move(warn)) {}

    // Adds the routes `options` asks for through `device` (see Install) and has the options'
    // monitor, if any, call Follow whenever the default interface changes, until Remove.
    static Result<std::shared_ptr<BasicTunRoutes>> Add(const TunOptions& options, Device device) {
        auto routes = std::make_shared<BasicTunRoutes>(options.name, device, options.onWarning);
        if (Error e =
                routes->Install(options.routes, options.excludedRoutes, options.refusedRoutes))
            return e;
        if (options.interfaceMonitor) {
            routes->monitor_ = options.interfaceMonitor;
            // Weakly held: a late call after the device closed finds them gone or removed.
            routes->monitorHandle_ = routes->monitor_->RegisterCallback(
                [weak = std::weak_ptr<BasicTunRoutes>(routes)](const auto&, int) {
                    if (auto r = weak.lock()) r->Follow();
                });
        }
        return routes;
    }

    // Moves each excluded route onto the present path; problems are warnings.
    void Follow() {
        std::lock_guard lock(mu_);
        if (removed_) return;
        Table table(ifName_, device_, warn_);
        if (Error e = table.Open()) return warn(e);
        for (auto& ex : excluded_)
            if (Error e = table.Place(ex.dst, ex.installed)) warn(e);
    }

    // Deletes what Install added; Follow does nothing afterwards.
    Error Remove() {
        // Outside the lock, which Follow takes: letting go of the monitor waits for its call.
        if (auto* monitor = std::exchange(monitor_, nullptr))
            monitor->UnregisterCallback(monitorHandle_);
        std::lock_guard lock(mu_);
        removed_ = true;
        Table table(ifName_, device_, warn_);
        if (Error e = table.Open()) return e;
        return removeLocked(table);
    }

  private:
    // Adds the excluded routes first, so the server is never refused nor sent through the
    // device, then the refused ones, then the routes through it, each split into the device's
    // blocks. On failure removes what it added.
    Error Install(const std::vector<IPPrefix>& through, const std::vector<IPPrefix>& excluded,
                  const std::vector<IPPrefix>& refused) {
        std::lock_guard lock(mu_);
        Table table(ifName_, device_, warn_);
        if (Error e = table.Open()) return e;
        Error failed;
        for (const auto& dst : excluded) {
            excluded_.push_back({dst, std::nullopt});
            if ((failed = table.Place(dst, excluded_.back().installed))) break;
        }
        for (size_t i = 0; !failed && i < refused.size(); ++i)
            for (const auto& block : DeviceRouteBlocks(refused[i]))
                if (!failed) failed = table.AddRefused(block, added_);
        for (size_t i = 0; !failed && i < through.size(); ++i)
            for (const auto& block : DeviceRouteBlocks(through[i]))
                if (!failed) failed = table.AddThrough(block, added_);
        if (failed) removeLocked(table);
        return failed;
    }

    struct Excluded {
        IPPrefix dst;
        std::optional<Route> installed;
    };

    void warn(const Error& e) const {
        if (warn_) warn_(Error::wrap("keep the server route", e).text());
    }

    Error removeLocked(Table& table) {
        Error first;
        auto drop = [&](const Route& r) {
            if (Error e = table.Delete(r); e && !first) first = e;
        };
        for (const auto& r : added_) drop(r);
        for (const auto& ex : excluded_)
            if (ex.installed) drop(*ex.installed);
        added_.clear();
        excluded_.clear();
        return first;
    }

    const std::string ifName_;
    const Device device_;
    const Warn warn_;
    std::mutex mu_;
    bool removed_ = false;
    std::vector<Route> added_;  // through the device and refused, added so far
    std::vector<Excluded> excluded_;
    DefaultInterfaceMonitor* monitor_ = nullptr;  // set by Add, until Remove
    int monitorHandle_ = 0;
};

}  // namespace pelix
