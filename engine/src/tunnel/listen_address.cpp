/*
 * Turns a "host:port" text into the address to bind. The text is split and the port checked first;
 * a wildcard host is then answered directly, without the resolver, and any other host goes through
 * getaddrinfo.
 */
#include "tunnel/listen_address.h"

#include "common/error_texts.h"
#include "common/host_port.h"
#include "common/socket_address.h"

namespace pelix {

Result<ListenAddress> ResolveListenAddress(const std::string& listenAddr) {
    auto hp = SplitHostPort(listenAddr);
    if (!hp.ok()) return hp.error;
    auto port = ParsePort(hp.value.port);
    if (!port.ok()) return port.error;

    const std::string& host = hp.value.host;
    ListenAddress out;
    if (host.empty() || host == "0.0.0.0" || host == "::") {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&out.local.addr);
        s6->sin6_family = AF_INET6;
        s6->sin6_addr = in6addr_any;
        s6->sin6_port = htons(port.value);
        Endpoint v4;
        auto* s4 = reinterpret_cast<sockaddr_in*>(&v4.addr);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(port.value);
        out.ipv4Fallback = v4;
        return out;
    }
    addrinfo hints{};
    // The address family stays unspecified, so the host may resolve to IPv4 or IPv6.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host.c_str(), hp.value.port.c_str(), &hints, &res);
    if (rc != 0 || !res) return Error(texts::kLookup + host + ": " + gai_strerror(rc));
    // Only the first address the resolver lists is used.
    out.local = Endpoint::fromSockaddr(res->ai_addr, static_cast<socklen_t>(res->ai_addrlen));
    freeaddrinfo(res);
    return out;
}

}  // namespace pelix
