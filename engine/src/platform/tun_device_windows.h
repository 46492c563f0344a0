#pragma once

#include "platform/tun_device.h"
#include "platform/wintun_api_windows.h"

namespace pelix {

// CreateTunDevice with the driver's functions given: an adapter named as in the options, with a
// session on it. The device is configured (addresses, MTU, routes, DNS servers) by Start.
Result<std::unique_ptr<TunDevice>> CreateWintunDevice(const WintunApi& api,
                                                      const TunOptions& options);

}  // namespace pelix
