#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "platform/network_interface.h"

namespace pelix {

// Tells its callbacks whenever routes, addresses or links change.
class NetworkMonitor {
public:
    using Callback = std::function<void()>;
    virtual ~NetworkMonitor() = default;
    virtual Error Start() = 0;
    virtual Error Close() = 0;
    virtual int RegisterCallback(Callback cb) = 0;
    virtual void UnregisterCallback(int handle) = 0;
};

// Tracks the interface that carries the default route. Callbacks get the new
// interface (nullopt when there is none) and flags; they run outside the
// monitor's lock, on the thread that noticed the change.
class DefaultInterfaceMonitor {
public:
    using Callback = std::function<void(const std::optional<NetworkInterface>&, int flags)>;
    virtual ~DefaultInterfaceMonitor() = default;
    virtual Error Start() = 0;
    virtual Error Close() = 0;
    // The engine's own adapter, which never counts as the default interface.
    virtual void RegisterMyInterface(const std::string& name) = 0;
    virtual std::string MyInterface() const = 0;
    virtual int RegisterCallback(Callback cb) = 0;
    virtual void UnregisterCallback(int handle) = 0;
    virtual std::optional<NetworkInterface> DefaultInterface() const = 0;
};

// The desktop monitors, fed by the operating system.
std::unique_ptr<NetworkMonitor> NewNetworkMonitor();
std::unique_ptr<DefaultInterfaceMonitor> NewDefaultInterfaceMonitor(InterfaceFinder& finder,
                                                                    NetworkMonitor& network);

}  // namespace pelix
