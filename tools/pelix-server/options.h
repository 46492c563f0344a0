#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/ip_address.h"
#include "common/ip_prefix.h"

namespace pelix::server {

struct ServerOptions {
    std::string listen = "0.0.0.0:8700";
    std::vector<std::string> userFiles;
    std::vector<std::pair<std::string, std::string>> users;  // name, password
    IPPrefix pool = IPPrefix::v4({10, 8, 0, 0}, 24);
    IPv4Address address;  // the device's own address inside the pool; invalid: its first host
    uint16_t mtu = 1400;
    std::vector<IPv4Address> dnsServers;
    IPv4Address gateway;  // invalid: not announced
    uint8_t encrypt = 1;
    std::string tunName;      // empty: no device, client data is dropped
    size_t fragmentOver = 0;  // 0: never fragment
    bool fragmentReverse = false;
    bool silent = false;
    bool help = false;
};

Result<ServerOptions> ParseCommandLine(int argc, const char* const* argv);

std::string UsageText();

}  // namespace pelix::server
