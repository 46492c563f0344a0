/*
 * Keeps the current default interface by walking the default routes' interfaces again after a
 * network change. Start and the network monitor's callback both lead to update(), which stores the
 * result and notifies the callbacks if it differs. updateMu_ keeps these runs apart, while mu_
 * guards the stored values and is not held during notification.
 */
#include "platform/route_default_interface_monitor.h"

#include <utility>

namespace pelix {

RouteDefaultInterfaceMonitor::RouteDefaultInterfaceMonitor(InterfaceFinder& finder,
                                                           NetworkMonitor& network,
                                                           DefaultRouteInterfaces defaults)
    : finder_(finder), network_(network), defaults_(std::move(defaults)) {}

RouteDefaultInterfaceMonitor::~RouteDefaultInterfaceMonitor() {
    Close();
}

Error RouteDefaultInterfaceMonitor::Start() {
    {
        std::lock_guard lock(mu_);
        if (handle_ != 0) return {};
        // Registered before the first update(), so a change in between is not missed. The callback
        // drops update()'s error.
        handle_ = network_.RegisterCallback([this] { update(); });
    }
    if (auto e = update()) {
        Close();
        return e;
    }
    return {};
}

Error RouteDefaultInterfaceMonitor::Close() {
    int handle;
    {
        std::lock_guard lock(mu_);
        handle = std::exchange(handle_, 0);
    }
    // Outside mu_, because an update() running at that moment needs it.
    if (handle != 0) network_.UnregisterCallback(handle);
    return {};
}

void RouteDefaultInterfaceMonitor::RegisterMyInterface(const std::string& name) {
    std::lock_guard lock(mu_);
    myInterface_ = name;
}

std::string RouteDefaultInterfaceMonitor::MyInterface() const {
    std::lock_guard lock(mu_);
    return myInterface_;
}

std::optional<NetworkInterface> RouteDefaultInterfaceMonitor::DefaultInterface() const {
    std::lock_guard lock(mu_);
    return current_;
}

Error RouteDefaultInterfaceMonitor::update() {
    std::lock_guard updating(updateMu_);
    auto candidates = defaults_();
    if (!candidates.ok()) return candidates.error;

    const std::string mine = MyInterface();
    // Stays empty when there is no candidate or only our own adapter, and that clears current_.
    std::optional<NetworkInterface> found;
    for (const int32_t index : candidates.value) {
        auto iface = finder_.ByIndex(index);
        if (!iface.ok()) return {};  // an index the system does not list changes nothing
        if (iface.value.Name == mine) continue;
        found = std::move(iface.value);
        break;
    }

    bool changed;
    {
        std::lock_guard lock(mu_);
        changed = found.has_value() != current_.has_value() ||
                  (found && (found->Name != current_->Name || found->Index != current_->Index));
        current_ = found;
    }
    // Runs with updateMu_ held but not mu_: a callback can ask for DefaultInterface(), but must
    // not bring about another update() on its own thread, which would wait for itself.
    if (changed) callbacks_.Call(found, 0);
    return {};
}

}  // namespace pelix
