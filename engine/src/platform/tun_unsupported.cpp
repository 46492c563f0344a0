// Systems without a TUN facility of ours: a login works (the monitors start and see no default
// interface), opening the adapter fails.

#include <mutex>

#include "platform/monitors.h"
#include "platform/tun_device.h"

namespace pelix {
namespace {

// Accepts callbacks but drops them, so none is ever called; the handle 0 it gives out means
// nothing to UnregisterCallback.
class InertNetworkMonitor final : public NetworkMonitor {
  public:
    Error Start() override { return {}; }
    Error Close() override { return {}; }
    int RegisterCallback(Callback) override { return 0; }
    void UnregisterCallback(int) override {}
};

// Never reports a default interface or a change of it. The one thing it keeps is the name given to
// RegisterMyInterface, which MyInterface returns as a copy made under the lock.
class InertDefaultInterfaceMonitor final : public DefaultInterfaceMonitor {
  public:
    Error Start() override { return {}; }
    Error Close() override { return {}; }
    void RegisterMyInterface(const std::string& name) override {
        std::lock_guard lock(mu_);
        mine_ = name;
    }
    std::string MyInterface() const override {
        std::lock_guard lock(mu_);
        return mine_;
    }
    int RegisterCallback(Callback) override { return 0; }
    void UnregisterCallback(int) override {}
    std::optional<NetworkInterface> DefaultInterface() const override { return std::nullopt; }

  private:
    // Mutable so that the const MyInterface can lock it.
    mutable std::mutex mu_;
    std::string mine_;
};

}  // namespace

Result<std::unique_ptr<TunDevice>> CreateTunDevice(const TunOptions&) {
    return Error("TUN devices are not supported on this system");
}

// Succeeds without looking: CreateTunDevice never makes an adapter here, so none can be left over.
Error RemoveStaleAdapter(const std::string&) {
    return {};
}

std::unique_ptr<NetworkMonitor> NewNetworkMonitor() {
    return std::make_unique<InertNetworkMonitor>();
}

// Neither argument is used or kept, so the monitor does not depend on their lifetime.
std::unique_ptr<DefaultInterfaceMonitor> NewDefaultInterfaceMonitor(InterfaceFinder&,
                                                                    NetworkMonitor&) {
    return std::make_unique<InertDefaultInterfaceMonitor>();
}

}  // namespace pelix
