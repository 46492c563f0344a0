#pragma once

#include <string>

#include "platform/network_interface.h"

namespace pelix {

// The base ("tun" when empty) followed by one more than the largest number
// already used with that base, or 0; the bare base when interfaces cannot be listed.
std::string NextAdapterName(const std::string& base, InterfaceFinder& finder);

}  // namespace pelix
