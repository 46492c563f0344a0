#pragma once

#include "common/socket_address.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelix {

// A UDP endpoint of either family, as the socket calls want it.
struct Endpoint {
    sockaddr_storage addr{};

    static Endpoint fromSockaddr(const sockaddr* sa, socklen_t len);
    // A numeric IPv4 or IPv6 address (without brackets); nothing for a name or anything else.
    static std::optional<Endpoint> fromLiteral(const std::string& host, uint16_t port);

    bool isV4() const { return addr.ss_family == AF_INET; }
    bool isV6() const { return addr.ss_family == AF_INET6; }
    uint16_t port() const;
    socklen_t size() const { return isV4() ? sizeof(sockaddr_in) : sizeof(sockaddr_in6); }
    const sockaddr* sa() const { return reinterpret_cast<const sockaddr*>(&addr); }

    // The address alone, and "address:port" with an IPv6 address in brackets.
    std::string addressText() const;
    std::string toString() const;

    // An IPv4-mapped IPv6 address as plain IPv4; anything else unchanged.
    Endpoint unmapped() const;
    // IPv4 as an IPv4-mapped IPv6 address, as a dual-stack socket wants it; anything else unchanged.
    Endpoint mapped() const;

    // Same address and port; an IPv4-mapped IPv6 address equals its IPv4 form.
    bool sameAs(const Endpoint& other) const;
};

}  // namespace pelix
