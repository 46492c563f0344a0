/*
 * Derives the next adapter name in one pass over the listed interfaces, keeping only the highest
 * numeric suffix, so gaps are not refilled.
 */
#include "engine/adapter_name.h"

#include <charconv>
#include <cstdint>

namespace pelix {

std::string NextAdapterName(const std::string& requested, InterfaceFinder& finder) {
    const std::string base = requested.empty() ? "tun" : requested;
    auto list = finder.Interfaces();
    if (!list.ok()) return base;
    // Starts at -1 so that no match yields suffix 0.
    int largest = -1;
    for (const auto& itf : list.value) {
        if (itf.Name.size() <= base.size() || itf.Name.compare(0, base.size(), base) != 0) continue;
        const char* first = itf.Name.data() + base.size();
        const char* last = itf.Name.data() + itf.Name.size();
        int16_t n = 0;
        const auto [end, ec] = std::from_chars(first, last, n);
        // The whole suffix must parse: tun0, tun7 and tun9x give tun8.
        if (ec == std::errc() && end == last && n > largest) largest = n;
    }
    return base + std::to_string(largest + 1);
}

}  // namespace pelix
