#pragma once

// Platform services that a host supplies itself instead of the engine asking the operating
// system: the default network interface, the interface list and TUN devices.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "platform/network_interface.h"

namespace pelix {

// Told which interface now carries the default route.
class InterfaceUpdateListener {
  public:
    // index -1: there is no default interface.
    static constexpr int32_t kNoInterface = -1;

    virtual ~InterfaceUpdateListener() = default;
    virtual void UpdateDefaultInterface(const std::string& name, int32_t index) = 0;
};

// A snapshot of the interface list, walked once.
class InterfaceIterator {
  public:
    InterfaceIterator() = default;
    explicit InterfaceIterator(std::vector<NetworkInterface> list) : list_(std::move(list)) {}

    bool HasNext() const { return pos_ < list_.size(); }
    const NetworkInterface& Next() { return list_[pos_++]; }

  private:
    std::vector<NetworkInterface> list_;
    size_t pos_ = 0;
};

class PlatformInterface {
  public:
    // What a device opened by the host gets. No engine path opens one yet; the fields are the
    // shape hosts that feed platform services are written against.
    struct TunOptions {
        std::string Inet4Address;
        std::string Inet6Address;
        int32_t MTU = 0;
        std::vector<std::string> IncludePackages;
        std::vector<std::string> ExcludePackages;
    };

    virtual ~PlatformInterface() = default;

    // From Start on, the host's default-interface updates go to `listener` (it replaces any
    // earlier one); Close stops them. The listener must stay alive until Close returns.
    virtual Error StartDefaultInterfaceMonitor(InterfaceUpdateListener* listener) = 0;
    virtual Error CloseDefaultInterfaceMonitor(InterfaceUpdateListener* listener) = 0;
    virtual Result<InterfaceIterator> GetInterfaces() = 0;
    // A device descriptor.
    virtual Result<int32_t> OpenTun(const TunOptions& options) = 0;
};

}  // namespace pelix
