#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/callback_list.h"
#include "platform/monitors.h"

namespace pelix {

// The desktop's default-interface monitor, on every system: recomputes the default interface
// from the routing table whenever the network monitor reports a change. The first interface of
// the system's default routes that is not the engine's own adapter is the default one.
class RouteDefaultInterfaceMonitor final : public DefaultInterfaceMonitor {
  public:
    // The interfaces of the default routes, best first, as the system's table has them.
    using DefaultRouteInterfaces = std::function<Result<std::vector<int32_t>>()>;

    RouteDefaultInterfaceMonitor(InterfaceFinder& finder, NetworkMonitor& network,
                                 DefaultRouteInterfaces defaults);
    ~RouteDefaultInterfaceMonitor() override;

    Error Start() override;
    Error Close() override;
    void RegisterMyInterface(const std::string& name) override;
    std::string MyInterface() const override;
    int RegisterCallback(Callback cb) override { return callbacks_.Add(std::move(cb)); }
    void UnregisterCallback(int handle) override { callbacks_.Remove(handle); }
    std::optional<NetworkInterface> DefaultInterface() const override;

  private:
    Error update();

    InterfaceFinder& finder_;
    NetworkMonitor& network_;
    const DefaultRouteInterfaces defaults_;
    std::mutex updateMu_;  // one recomputation (and its notification) at a time
    mutable std::mutex mu_;
    int handle_ = 0;  // on the network monitor; 0 while stopped
    std::string myInterface_;
    std::optional<NetworkInterface> current_;
    CallbackList<const std::optional<NetworkInterface>&, int> callbacks_;
};

}  // namespace pelix
