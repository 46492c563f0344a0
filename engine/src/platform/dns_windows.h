#pragma once

// winsock2.h goes before the system headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_address.h"

namespace pelix {

// Gives one adapter its DNS servers through SetInterfaceDnsSettings (Windows 10 2004 and later;
// looked up at run time, so the engine still starts on older systems, where it fails with a
// clear text). The adapter's interface metric is set low by the device, so the system asks
// these servers before those of other adapters.
class AdapterDns {
  public:
    AdapterDns(std::string ifName, NET_LUID luid);

    // No valid server: nothing to do.
    Error Apply(const std::vector<IPv4Address>& servers);
    // Clears what Apply set; nothing to do when Apply set nothing.
    Error Revert();

  private:
    Error set(const std::wstring& servers);

    const std::string ifName_;
    const NET_LUID luid_;
    bool applied_ = false;
};

}  // namespace pelix
