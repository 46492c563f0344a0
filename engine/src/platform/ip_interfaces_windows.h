#pragma once

// winsock2.h goes before the system headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <map>
#include <optional>

#include "common/error.h"

namespace pelix {

// The IP interfaces of one family that are connected, with their metrics: what a route's own
// metric is added to when the system picks among routes.
class ConnectedInterfaces {
  public:
    static Result<ConnectedInterfaces> Read(ADDRESS_FAMILY family);

    // The interface's metric; none while it is not connected.
    std::optional<ULONG> MetricOf(NET_LUID luid) const;

  private:
    // The system would not list its interfaces: each one counts as connected, metric 0.
    bool everyOne_ = false;
    std::map<ULONG64, ULONG> metrics_;
};

}  // namespace pelix
