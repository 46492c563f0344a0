#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_prefix.h"
#include "platform/netlink_linux.h"
#include "platform/route_table_linux.h"

namespace pelix {

// The routes a TUN device adds to the main table: blocks through the device, and excluded blocks
// (the server) kept on the path that reached them before the device existed. Every route carries
// our protocol mark. Thread-safe: Follow runs on a monitor's thread.
class TunRoutes {
  public:
    using Warn = std::function<void(const std::string&)>;

    TunRoutes(std::string ifName, int ifIndex, Warn warn);

    // Adds the excluded routes first, so the server never goes through the device, then the
    // routes through it. On failure removes what it added.
    Error Install(const std::vector<IPPrefix>& through, const std::vector<IPPrefix>& excluded);
    // Moves each excluded route onto the present path; problems are warnings.
    void Follow();
    // Deletes what Install added; Follow does nothing afterwards.
    Error Remove();

  private:
    struct Excluded {
        IPPrefix dst;
        std::optional<RouteEntry> installed;
    };

    Error place(netlink::Client& nl, Excluded& ex);
    Error removeLocked(netlink::Client& nl);

    const std::string ifName_;
    const int ifIndex_;
    const Warn warn_;
    std::mutex mu_;
    bool removed_ = false;
    std::vector<RouteEntry> through_;  // added so far
    std::vector<Excluded> excluded_;
};

}  // namespace pelix
