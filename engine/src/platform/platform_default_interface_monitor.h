#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/callback_list.h"
#include "platform/monitors.h"
#include "platform/network_interface.h"
#include "platform/platform_interface.h"

namespace pelix {

// The default-interface monitor of a host that supplies platform services: the host, not the
// operating system, says which interface carries the default route. Callbacks run outside the
// monitor's lock, on the thread that delivered the update; they may call any operation of the
// monitor, delivering another update included.
class PlatformDefaultInterfaceMonitor final : public DefaultInterfaceMonitor,
                                              public InterfaceUpdateListener {
  public:
    // Both must outlive the monitor.
    PlatformDefaultInterfaceMonitor(PlatformInterface& iif, InterfaceFinder& finder)
        : iif(iif), finder(finder) {}

    // Makes this monitor the platform's listener, or stops that; a started monitor must be
    // closed before it goes away.
    Error Start() override;
    Error Close() override;
    void RegisterMyInterface(const std::string& name) override;
    std::string MyInterface() const override;
    int RegisterCallback(Callback cb) override { return callbacks.Add(std::move(cb)); }
    void UnregisterCallback(int handle) override { callbacks.Remove(handle); }
    std::optional<NetworkInterface> DefaultInterface() const override;

    // The index alone names the interface (the name is not used): an index the finder does not
    // know changes nothing, and the callbacks hear only of a new name or index.
    void UpdateDefaultInterface(const std::string& name, int32_t index) override;

  private:
    PlatformInterface& iif;
    mutable std::mutex mu;  // guards myInterface and current
    CallbackList<const std::optional<NetworkInterface>&, int> callbacks;
    std::string myInterface;
    std::optional<NetworkInterface> current;
    InterfaceFinder& finder;
};

}  // namespace pelix
