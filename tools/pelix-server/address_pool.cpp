/*
 * Hands out IPv4 host addresses in rising order and remembers them by user name. Addresses are
 * held as host-order numbers, so stepping and comparing are plain arithmetic. None is given back,
 * so the free range only shrinks.
 */
#include "address_pool.h"

namespace pelix::server {

namespace {

uint32_t hostOrder(const uint8_t* b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

AddressPool::AddressPool(const IPPrefix& network, const IPv4Address& server)
    : network_(hostOrder(network.bytes.data())),
      bits_(network.bits),
      server_(server.valid() ? hostOrder(server.bytes().data()) : network_ + 1),
      next_(network_ + 1) {}

Result<IPv4Address> AddressPool::assign(std::string_view user) {
    if (const auto it = byUser_.find(user); it != byUser_.end()) return fromHostOrder(it->second);
    // For a /24 the shift leaves 255, the last address, which is never assigned.
    const uint32_t broadcast = network_ | (~uint32_t{0} >> bits_);
    if (next_ == server_) ++next_;
    if (next_ >= broadcast) return Error("address pool exhausted");
    byUser_.emplace(std::string(user), next_);
    return fromHostOrder(next_++);
}

IPv4Address AddressPool::fromHostOrder(uint32_t v) {
    return IPv4Address({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

}  // namespace pelix::server
