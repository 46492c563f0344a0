/*
 * Takes a snapshot of the connected interfaces' metrics, keyed by LUID, which MetricOf answers
 * from without asking the system again. Where the table is not supported, everyOne_ makes each
 * lookup yield 0, so adding it leaves a route's own metric unchanged.
 */
#include "platform/ip_interfaces_windows.h"

#include <atomic>

#include "common/system_error_windows.h"
#include "platform/debug_log.h"

namespace pelix {

Result<ConnectedInterfaces> ConnectedInterfaces::Read(ADDRESS_FAMILY family) {
    ConnectedInterfaces out;
    MIB_IPINTERFACE_TABLE* table = nullptr;
    const DWORD e = GetIpInterfaceTable(family, &table);
    if (e == ERROR_NOT_SUPPORTED) {
        // Windows lists its interfaces; Wine (where the Windows build's tests run) does not. The
        // routes' own metrics then decide alone.
        static std::atomic<bool> told{false};
        // exchange returns the old value, so one thread logs this and later reads stay quiet.
        if (!told.exchange(true))
            PlatformDebugLog("interface table not available (" + WindowsErrorText(e) +
                             "): every interface counts as connected, with metric 0");
        out.everyOne_ = true;
        return out;
    }
    if (e != NO_ERROR) return WindowsError("read interfaces", e);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const auto& row = table->Table[i];
        // Disconnected rows are left out, so MetricOf gives nullopt for them as for an unknown
        // LUID.
        if (row.Connected) out.metrics_[row.InterfaceLuid.Value] = row.Metric;
    }
    FreeMibTable(table);
    return out;
}

std::optional<ULONG> ConnectedInterfaces::MetricOf(NET_LUID luid) const {
    if (everyOne_) return ULONG{0};
    const auto it = metrics_.find(luid.Value);
    if (it == metrics_.end()) return std::nullopt;
    return it->second;
}

}  // namespace pelix
