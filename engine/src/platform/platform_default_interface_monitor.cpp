/*
 * Keeps the default interface that UpdateDefaultInterface is told about, while starting and
 * stopping are delegated to iif. An update resolves the index through finder and stores the result
 * under mu, then runs the callbacks after releasing it, so they may call back into the getters.
 */
#include "platform/platform_default_interface_monitor.h"

namespace pelix {

Error PlatformDefaultInterfaceMonitor::Start() {
    return iif.StartDefaultInterfaceMonitor(this);
}

Error PlatformDefaultInterfaceMonitor::Close() {
    return iif.CloseDefaultInterfaceMonitor(this);
}

void PlatformDefaultInterfaceMonitor::RegisterMyInterface(const std::string& name) {
    std::lock_guard lock(mu);
    myInterface = name;
}

std::string PlatformDefaultInterfaceMonitor::MyInterface() const {
    std::lock_guard lock(mu);
    return myInterface;
}

std::optional<NetworkInterface> PlatformDefaultInterfaceMonitor::DefaultInterface() const {
    std::lock_guard lock(mu);
    return current;
}

void PlatformDefaultInterfaceMonitor::UpdateDefaultInterface(const std::string&, int32_t index) {
    std::optional<NetworkInterface> next;  // stays empty for "no default interface"
    {
        std::lock_guard lock(mu);
        if (index != kNoInterface) {
            auto found = finder.ByIndex(index);
            // An index the finder cannot resolve leaves the previous interface in place and
            // notifies nobody.
            if (!found.ok()) return;
            next = std::move(found.value);
        }
        const bool unchanged =
            next && current && current->Name == next->Name && current->Index == next->Index;
        // Stored even when name and index match, so a new MTU or address is kept without a
        // callback.
        current = next;
        if (unchanged) return;
    }
    callbacks.Call(next, 0);
}

}  // namespace pelix
