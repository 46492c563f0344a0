// The system's adapters by interface index and alias (the name people see, "Ethernet" or the
// tunnel's own adapter name), which the adapter-name rules compare against.

// clang-format off
// In this order: the IP Helper headers declare the MIB_IF_* tables only after Winsock's.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
// clang-format on

#include <memory>

#include "common/system_error_windows.h"
#include "platform/network_interface.h"

namespace pelix {

Result<std::vector<NetworkInterface>> SystemInterfaceFinder::Interfaces() {
    MIB_IF_TABLE2* table = nullptr;
    if (const DWORD rc = GetIfTable2(&table); rc != NO_ERROR)
        return WindowsError("list network interfaces", rc);
    std::unique_ptr<MIB_IF_TABLE2, decltype(&FreeMibTable)> owned(table, FreeMibTable);
    std::vector<NetworkInterface> out;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2& row = table->Table[i];
        // Filter drivers and other hidden layers repeat real adapters under the same alias.
        if (!row.InterfaceAndOperStatusFlags.HardwareInterface &&
            row.InterfaceAndOperStatusFlags.FilterInterface)
            continue;
        out.push_back({static_cast<int32_t>(row.InterfaceIndex),
                       Utf8FromWide(row.Alias),
                       static_cast<int32_t>(row.Mtu),
                       {}});
    }
    return out;
}

}  // namespace pelix
