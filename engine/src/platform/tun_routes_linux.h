#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_prefix.h"
#include "platform/netlink_linux.h"
#include "platform/route_table_linux.h"
#include "platform/tun_routes.h"

namespace pelix {

// The main table, through netlink. Every route carries our protocol mark; refused blocks are
// answered "unreachable", so applications fail at once and fall back.
class LinuxRouteTable {
  public:
    using Device = int;  // interface index
    using Route = RouteEntry;

    LinuxRouteTable(const std::string& ifName, Device device,
                    const std::function<void(const std::string&)>& warn);
    Error Open();
    // A family the system does not have (IPv6 switched off at boot) is left out: nothing can
    // leak there.
    Error AddRefused(const IPPrefix& block, std::vector<Route>& added);
    Error AddThrough(const IPPrefix& block, std::vector<Route>& added);
    Error Place(const IPPrefix& dst, std::optional<Route>& installed);
    Error Delete(const Route& route);

  private:
    const std::string& ifName_;
    const Device device_;
    netlink::Client nl_;
};

using TunRoutes = BasicTunRoutes<LinuxRouteTable>;

}  // namespace pelix
