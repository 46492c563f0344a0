#pragma once

#include "data/models/config_profile.h"

// The profile the bridge tests connect with; the fake bridge's recorded calls spell its fields
// ("init vpn.example:4500|0.0.0.0:0|nv0|0", "login alice|secret|1400").
inline const ConfigProfile kProfile{.id = "p1",
                                    .name = "东京",
                                    .serverAddr = "vpn.example:4500",
                                    .interfaceName = "nv0",
                                    .username = "alice",
                                    .mtu = 1400};
