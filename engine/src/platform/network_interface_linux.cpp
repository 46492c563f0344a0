/*
 * Lists interfaces through if_nameindex, giving index and name only; MTU stays 0 and the addresses
 * empty.
 */
#include <net/if.h>

#include <memory>

#include "platform/network_interface.h"
#include "platform/sys_error_linux.h"

namespace pelix {

Result<std::vector<NetworkInterface>> SystemInterfaceFinder::Interfaces() {
    std::unique_ptr<struct if_nameindex, decltype(&if_freenameindex)> list(if_nameindex(),
                                                                           if_freenameindex);
    if (!list) return SysError("list network interfaces", errno);
    std::vector<NetworkInterface> out;
    // The array has no count: an entry with index 0 marks its end.
    for (auto* i = list.get(); i->if_index != 0; ++i)
        out.push_back({static_cast<int32_t>(i->if_index), i->if_name, 0, {}});
    return out;
}

}  // namespace pelix
