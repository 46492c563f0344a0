#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/ip_address.h"
#include "common/ip_prefix.h"

namespace pelix::server {

// Virtual addresses of one IPv4 network: one host address is the server's own (the first one
// unless told otherwise), clients get the others in order, and a user keeps its address for the
// server's lifetime.
// Not thread-safe: logins are handled on one thread.
class AddressPool {
  public:
    // `server` lies inside `network`; invalid: the network's first host address.
    explicit AddressPool(const IPPrefix& network, const IPv4Address& server = {});

    IPv4Address serverAddress() const { return fromHostOrder(server_); }
    uint8_t prefixLength() const { return bits_; }

    Result<IPv4Address> assign(std::string_view user);

  private:
    static IPv4Address fromHostOrder(uint32_t v);

    uint32_t network_;  // host byte order
    uint8_t bits_;
    uint32_t server_;
    uint32_t next_;
    std::map<std::string, uint32_t, std::less<>> byUser_;
};

}  // namespace pelix::server
