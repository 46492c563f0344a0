#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_address.h"
#include "common/ip_prefix.h"

namespace pelix {

class InterfaceFinder;
class DefaultInterfaceMonitor;

// What the engine asks of a new virtual adapter.
struct TunOptions {
    std::string name;
    std::vector<IPPrefix> inet4Addresses;  // VIP/32
    uint32_t mtu = 0;
    std::vector<IPv4Address> dnsServers;
    bool autoRoute = false;
    bool strictRoute = false;
    std::vector<IPPrefix> routes;          // through the device: 0.0.0.0/0 or ::/0
    std::vector<IPPrefix> excludedRoutes;  // kept on the previous path: server/32 or /128
    InterfaceFinder* interfaceFinder = nullptr;
    DefaultInterfaceMonitor* interfaceMonitor = nullptr;
    bool multiPendingPackets = false;
    // Told of problems that do not stop the device (e.g. DNS servers that could not be set);
    // may be called from a monitor's thread.
    std::function<void(const std::string&)> onWarning;
};

// A virtual network adapter carrying IP packets (no extra header).
//
// Contract: Read blocks until one packet is there and copies it to `buf`; it
// returns an error once the device is closed (also when Close is called from
// another thread while Read waits). Write sends one whole IP packet. Read and
// Write may run on different threads at the same time. Start configures the
// adapter (address, MTU, link up, DNS servers, routes); Close undoes everything
// Start did and removes the adapter. Close may be called more than once.
class TunDevice {
  public:
    virtual ~TunDevice() = default;
    virtual const std::string& Name() const = 0;
    virtual Error Start() = 0;
    virtual Result<size_t> Read(uint8_t* buf, size_t cap) = 0;
    virtual Error Write(const uint8_t* packet, size_t len) = 0;
    virtual Error Close() = 0;
};

// Creates the adapter named in the options (removing stale leftovers of an
// adapter with that name first). Fails with the system's text; a lack of rights
// reads "permission denied".
Result<std::unique_ptr<TunDevice>> CreateTunDevice(const TunOptions& options);

}  // namespace pelix
