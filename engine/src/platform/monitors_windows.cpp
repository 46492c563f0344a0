// winsock2.h goes before the system headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "common/system_error_windows.h"
#include "platform/callback_list.h"
#include "platform/ip_interfaces_windows.h"
#include "platform/monitors.h"
#include "platform/route_default_interface_monitor.h"

namespace pelix {

namespace {

// Set on a thread while it runs this process's network callbacks: closing the monitor there
// would wait for itself.
thread_local bool inNetworkCallback = false;

// The system calls back on its own threads whenever a route or an interface changes.
class WindowsNetworkMonitor final : public NetworkMonitor {
  public:
    ~WindowsNetworkMonitor() override { Close(); }

    Error Start() override {
        std::lock_guard lock(mu_);
        if (routes_) return {};
        if (const DWORD e = NotifyRouteChange2(AF_UNSPEC, onRoute, this, FALSE, &routes_))
            return WindowsError("watch routes", e);
        if (const DWORD e =
                NotifyIpInterfaceChange(AF_UNSPEC, onInterface, this, FALSE, &interfaces_)) {
            cancel();
            return WindowsError("watch interfaces", e);
        }
        return {};
    }

    Error Close() override {
        std::lock_guard lock(mu_);
        if (!routes_) return {};
        if (inNetworkCallback)
            return Error("network monitor cannot be closed from its own callback");
        cancel();
        return {};
    }

    int RegisterCallback(Callback cb) override { return callbacks_.Add(std::move(cb)); }
    void UnregisterCallback(int handle) override { callbacks_.Remove(handle); }

  private:
    static void WINAPI onRoute(void* self, MIB_IPFORWARD_ROW2*, MIB_NOTIFICATION_TYPE) {
        static_cast<WindowsNetworkMonitor*>(self)->notify();
    }
    static void WINAPI onInterface(void* self, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
        static_cast<WindowsNetworkMonitor*>(self)->notify();
    }

    void notify() {
        inNetworkCallback = true;
        callbacks_.Call();
        inNetworkCallback = false;
    }

    // Returns once no callback runs any more.
    void cancel() {
        if (interfaces_) CancelMibChangeNotify2(interfaces_);
        if (routes_) CancelMibChangeNotify2(routes_);
        interfaces_ = routes_ = nullptr;
    }

    std::mutex mu_;  // serialises Start and Close
    HANDLE routes_ = nullptr;
    HANDLE interfaces_ = nullptr;
    CallbackList<> callbacks_;
};

// The interfaces of the default routes on connected interfaces, lowest metric (the route's and
// its interface's) first, IPv4 before IPv6.
Result<std::vector<int32_t>> defaultRouteInterfaces() {
    std::vector<int32_t> out;
    for (ADDRESS_FAMILY family : {AF_INET, AF_INET6}) {
        auto interfaces = ConnectedInterfaces::Read(family);
        if (!interfaces.ok()) {
            // A system without IPv6 has no table for it.
            if (family == AF_INET6) continue;
            return interfaces.error;
        }
        MIB_IPFORWARD_TABLE2* table = nullptr;
        if (const DWORD e = GetIpForwardTable2(family, &table); e != NO_ERROR)
            return WindowsError("read routes", e);
        std::vector<std::pair<ULONG, int32_t>> defaults;  // metric, interface
        for (ULONG i = 0; i < table->NumEntries; ++i) {
            const auto& row = table->Table[i];
            const auto metric = interfaces.value.MetricOf(row.InterfaceLuid);
            if (row.DestinationPrefix.PrefixLength != 0 || !metric) continue;
            defaults.emplace_back(row.Metric + *metric, static_cast<int32_t>(row.InterfaceIndex));
        }
        FreeMibTable(table);
        std::stable_sort(defaults.begin(), defaults.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& d : defaults) out.push_back(d.second);
    }
    return out;
}

}  // namespace

std::unique_ptr<NetworkMonitor> NewNetworkMonitor() {
    return std::make_unique<WindowsNetworkMonitor>();
}

std::unique_ptr<DefaultInterfaceMonitor> NewDefaultInterfaceMonitor(InterfaceFinder& finder,
                                                                    NetworkMonitor& network) {
    return std::make_unique<RouteDefaultInterfaceMonitor>(finder, network, defaultRouteInterfaces);
}

}  // namespace pelix
