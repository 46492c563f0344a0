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

// The routes a TUN device adds to the main table: blocks through the device, excluded blocks
// (the server) kept on the path that reached them before the device existed, and refused blocks
// that the machine answers as unreachable. Every route carries our protocol mark. Thread-safe:
// Follow runs on a monitor's thread.
class TunRoutes {
  public:
    using Warn = std::function<void(const std::string&)>;

    TunRoutes(std::string ifName, int ifIndex, Warn warn);

    // Adds the excluded routes first, so the server is never refused nor sent through the device,
    // then the refused ones, then the routes through it. On failure removes what it added.
    // Refused blocks of a family the system does not have are left out: nothing can leak there.
    Error Install(const std::vector<IPPrefix>& through, const std::vector<IPPrefix>& excluded,
                  const std::vector<IPPrefix>& refused);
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
    std::vector<RouteEntry> added_;  // through the device and refused, added so far
    std::vector<Excluded> excluded_;
};

}  // namespace pelix
