/*
 * Finds an interface by scanning a fresh listing on each call; a listing error is passed on
 * unchanged.
 */
#include "platform/network_interface.h"

namespace pelix {

Result<NetworkInterface> InterfaceFinder::ByIndex(int32_t index) {
    auto all = Interfaces();
    if (!all.ok()) return all.error;
    for (auto& i : all.value)
        if (i.Index == index) return std::move(i);
    return Error("no network interface with index " + std::to_string(index));
}

}  // namespace pelix
