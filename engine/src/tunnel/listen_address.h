#pragma once

#include <optional>
#include <string>

#include "common/endpoint.h"
#include "common/error.h"

namespace pelix {

// Where the tunnel's socket binds, from the "host:port" it is given. A wildcard host ("",
// "0.0.0.0", "::") binds the IPv6 wildcard, which serves IPv4 peers too; a system without IPv6
// binds `ipv4Fallback` instead.
struct ListenAddress {
    Endpoint local;
    std::optional<Endpoint> ipv4Fallback;
};

// Resolves a host name (numeric port only); the error names the host.
Result<ListenAddress> ResolveListenAddress(const std::string& listenAddr);

}  // namespace pelix
