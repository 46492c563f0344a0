/*
 * Tests whether a prefix covers an address and splits a default route into two halves, working
 * directly on the address bytes.
 */
#include "platform/route_blocks.h"

#include <algorithm>

namespace pelix {

bool PrefixContains(const IPPrefix& block, const IPPrefix& address) {
    if (block.family != address.family || block.bits > address.addressSize() * 8) return false;
    const size_t whole = block.bits / 8;
    if (!std::equal(block.bytes.begin(), block.bytes.begin() + whole, address.bytes.begin()))
        return false;
    const int rest = block.bits % 8;
    if (rest == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (block.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

std::vector<IPPrefix> DeviceRouteBlocks(const IPPrefix& prefix) {
    if (prefix.bits != 0) return {prefix};
    IPPrefix low = prefix, high = prefix;
    low.bytes = {};
    high.bytes = {};
    high.bytes[0] = 0x80;
    low.bits = high.bits = 1;
    return {low, high};
}

}  // namespace pelix
