#pragma once

// Address blocks as the routes of a TUN device use them, on every system.

#include <vector>

#include "common/ip_prefix.h"

namespace pelix {

// Whether `address` (its first `bits` bits) lies inside `block`.
bool PrefixContains(const IPPrefix& block, const IPPrefix& address);

// The blocks that stand for `prefix` in our routes: a default route becomes its two halves, so
// the machine's own default route stays as it is (and wins again once ours are gone); anything
// else stays whole.
std::vector<IPPrefix> DeviceRouteBlocks(const IPPrefix& prefix);

}  // namespace pelix
