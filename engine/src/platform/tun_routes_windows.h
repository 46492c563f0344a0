#pragma once

// winsock2.h goes before the system headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_prefix.h"
#include "platform/tun_routes.h"

namespace pelix {

// The system's routes through the IP Helper API, in its active table only: they go at the next
// restart at the latest, and those through the adapter go with it. Windows has no route that
// answers "unreachable": refused blocks go into the adapter as well, so nothing of them leaves
// beside the tunnel; those the system will not take (IPv6 switched off) are left out with a
// warning.
class WindowsRouteTable {
  public:
    using Device = NET_LUID;
    using Route = MIB_IPFORWARD_ROW2;
    using Warn = std::function<void(const std::string&)>;

    WindowsRouteTable(const std::string& ifName, Device device, const Warn& warn);
    Error Open() { return {}; }
    Error AddRefused(const IPPrefix& block, std::vector<Route>& added);
    Error AddThrough(const IPPrefix& block, std::vector<Route>& added);
    Error Place(const IPPrefix& dst, std::optional<Route>& installed);
    Error Delete(const Route& route);

  private:
    const std::string& ifName_;
    const Device device_;
    const Warn& warn_;
};

using TunRoutes = BasicTunRoutes<WindowsRouteTable>;

// The block as the IP Helper API writes it, and back.
SOCKADDR_INET SockaddrOf(const IPPrefix& prefix);
IPPrefix PrefixOf(const SOCKADDR_INET& address, uint8_t bits);

}  // namespace pelix
