#pragma once

// winsock2.h goes before the system headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_prefix.h"

namespace pelix {

// The routes a TUN device adds through the IP Helper API: blocks through the adapter, excluded
// blocks (the server) kept on the path that reached them before the adapter existed, and refused
// blocks. Windows has no route that answers "unreachable": refused blocks go into the adapter as
// well, so nothing of them leaves beside the tunnel. Thread-safe: Follow runs on a monitor's
// thread. The routes live in the system's active table only and go at the next restart at the
// latest; those through the adapter go with it.
class TunRoutes {
  public:
    using Warn = std::function<void(const std::string&)>;

    TunRoutes(std::string ifName, NET_LUID luid, Warn warn);

    // Adds the excluded routes first, so the server is never sent through the adapter, then the
    // others. On failure removes what it added. Refused blocks the system will not take (IPv6
    // switched off) are left out with a warning.
    Error Install(const std::vector<IPPrefix>& through, const std::vector<IPPrefix>& excluded,
                  const std::vector<IPPrefix>& refused);
    // Moves each excluded route onto the present path; problems are warnings.
    void Follow();
    // Deletes what Install added; Follow does nothing afterwards.
    Error Remove();

  private:
    struct Excluded {
        IPPrefix dst;
        std::optional<MIB_IPFORWARD_ROW2> installed;
    };

    Error place(Excluded& ex);
    Error removeLocked();

    const std::string ifName_;
    const NET_LUID luid_;
    const Warn warn_;
    std::mutex mu_;
    bool removed_ = false;
    std::vector<MIB_IPFORWARD_ROW2> added_;  // through the adapter, added so far
    std::vector<Excluded> excluded_;
};

// The block as the IP Helper API writes it, and back.
SOCKADDR_INET SockaddrOf(const IPPrefix& prefix);
IPPrefix PrefixOf(const SOCKADDR_INET& address, uint8_t bits);

}  // namespace pelix
