/*
 * Converts between raw socket addresses, numeric text and the two forms of an IPv4 address, plain
 * and IPv4-mapped IPv6. The family field in the storage decides which sockaddr type the bytes are
 * read as; a default Endpoint has family 0 and counts as neither. Ports stay in network order
 * inside the storage and are swapped only in fromLiteral and port().
 */
#include "common/endpoint.h"

#include <algorithm>
#include <cstring>

namespace pelix {
namespace {

// Brings an IPv4-mapped IPv6 address to its IPv4 form so comparisons see one family.
sockaddr_storage unmap(const sockaddr_storage& in) {
    if (in.ss_family != AF_INET6) return in;
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(&in);
    if (!IN6_IS_ADDR_V4MAPPED(&s6->sin6_addr)) return in;
    sockaddr_storage out{};
    auto* s4 = reinterpret_cast<sockaddr_in*>(&out);
    s4->sin_family = AF_INET;
    // Both fields are in network order, so the port is copied without swapping.
    s4->sin_port = s6->sin6_port;
    std::memcpy(&s4->sin_addr, s6->sin6_addr.s6_addr + 12, 4);
    return out;
}

}  // namespace

Endpoint Endpoint::fromSockaddr(const sockaddr* sa, socklen_t len) {
    Endpoint e;
    // Copies no more than the storage holds, whatever len says; after a shorter address the
    // remaining bytes stay zero.
    std::memcpy(&e.addr, sa, std::min<size_t>(len, sizeof(e.addr)));
    return e;
}

std::optional<Endpoint> Endpoint::fromLiteral(const std::string& host, uint16_t port) {
    Endpoint e;
    auto* s4 = reinterpret_cast<sockaddr_in*>(&e.addr);
    if (inet_pton(AF_INET, host.c_str(), &s4->sin_addr) == 1) {
        s4->sin_family = AF_INET;
        s4->sin_port = htons(port);
        return e;
    }
    // Starts again from zeroed storage, so nothing of the IPv4 attempt remains and the flow info
    // and scope id are 0.
    e = Endpoint{};
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&e.addr);
    if (inet_pton(AF_INET6, host.c_str(), &s6->sin6_addr) == 1) {
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(port);
        return e;
    }
    return std::nullopt;
}

Endpoint Endpoint::unmapped() const {
    Endpoint e;
    e.addr = unmap(addr);
    return e;
}

Endpoint Endpoint::mapped() const {
    if (!isV4()) return *this;
    Endpoint e;
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&e.addr);
    const auto* s4 = reinterpret_cast<const sockaddr_in*>(&addr);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = s4->sin_port;
    s6->sin6_addr.s6_addr[10] = 0xff;
    s6->sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(s6->sin6_addr.s6_addr + 12, &s4->sin_addr, 4);
    return e;
}

uint16_t Endpoint::port() const {
    if (isV4()) return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    if (isV6()) return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    // Without a family the port is 0 and the address text empty, so toString gives ":0".
    return 0;
}

std::string Endpoint::addressText() const {
    char buf[INET6_ADDRSTRLEN] = {};
    if (isV4()) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, buf, sizeof buf);
    } else if (isV6()) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr, buf,
                  sizeof buf);
    }
    return buf;
}

std::string Endpoint::toString() const {
    // Appended piece by piece: GCC 12 warns wrongly about the chained operator+.
    std::string text;
    if (isV6()) text += '[';
    text += addressText();
    if (isV6()) text += ']';
    text += ':';
    text += std::to_string(port());
    return text;
}

bool Endpoint::sameAs(const Endpoint& other) const {
    // Unmapping both sides first lets an address received on a dual-stack socket match its plain
    // IPv4 form.
    const sockaddr_storage a = unmap(addr), b = unmap(other.addr);
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto* x = reinterpret_cast<const sockaddr_in*>(&a);
        const auto* y = reinterpret_cast<const sockaddr_in*>(&b);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto* x = reinterpret_cast<const sockaddr_in6*>(&a);
        const auto* y = reinterpret_cast<const sockaddr_in6*>(&b);
        // Only port and address bytes count here; flow info and scope id are ignored.
        return x->sin6_port == y->sin6_port &&
               std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
    }
    // Two endpoints without a family are not the same, even when their bytes agree.
    return false;
}

}  // namespace pelix
