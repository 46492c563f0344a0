#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/ip_address.h"
#include "common/ip_prefix.h"

namespace pelix::server {

// Virtual addresses of one IPv4 network: the first host address is the server's own, clients
// get the next ones in order, and a user keeps its address for the server's lifetime.
// Not thread-safe: logins are handled on one thread.
class AddressPool {
  public:
    explicit AddressPool(const IPPrefix& network);

    IPv4Address serverAddress() const { return fromHostOrder(network_ + 1); }
    uint8_t prefixLength() const { return bits_; }

    Result<IPv4Address> assign(std::string_view user);

  private:
    static IPv4Address fromHostOrder(uint32_t v);

    uint32_t network_;  // host byte order
    uint8_t bits_;
    uint32_t next_;
    std::map<std::string, uint32_t, std::less<>> byUser_;
};

}  // namespace pelix::server
