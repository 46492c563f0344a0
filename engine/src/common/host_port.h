#pragma once

#include <string>
#include <utility>

#include "common/error.h"

namespace pelix {

struct HostPort {
    std::string host;  // without brackets
    std::string port;
};

// Splits "host:port", "[v6]:port" or ":port"; the port text is not checked.
Result<HostPort> SplitHostPort(const std::string& text);

// A decimal port from 0 to 65535.
Result<uint16_t> ParsePort(const std::string& text);

}  // namespace pelix
