/*
 * Binds and drives one non-blocking datagram socket whose calls still block for the caller: each
 * tries the system call first and enters poll only when the kernel says it would have to wait.
 * Every poll also watches an eventfd, which Close signals after setting the shared closed flag, so
 * a waiting thread wakes, sees the flag and returns an error. Destinations are converted to the
 * family chosen at bind time before sending. Close leaves both descriptors open; the destructor
 * releases them.
 */
#include "tunnel/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/host_port.h"

namespace pelix {
namespace {

// Reads errno, so it has to run before any cleanup call such as close, which may overwrite it.
Error sysError(const char* op) {
    return Error(std::string(op) + ": " + std::strerror(errno));
}

bool isWildcard(const std::string& host) {
    return host.empty() || host == "0.0.0.0" || host == "::";
}

}  // namespace

Result<std::unique_ptr<UdpSocket>> UdpSocket::Bind(const std::string& listenAddr) {
    auto hp = SplitHostPort(listenAddr);
    if (!hp.ok()) return hp.error;
    auto port = ParsePort(hp.value.port);
    if (!port.ok()) return port.error;

    Endpoint local;
    if (isWildcard(hp.value.host)) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&local.addr);
        s6->sin6_family = AF_INET6;
        s6->sin6_addr = in6addr_any;
        s6->sin6_port = htons(port.value);
    } else {
        addrinfo hints{};
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* res = nullptr;
        const int rc = getaddrinfo(hp.value.host.c_str(), hp.value.port.c_str(), &hints, &res);
        if (rc != 0 || !res)
            return Error(std::string("lookup ") + hp.value.host + ": " + gai_strerror(rc));
        local = Endpoint::fromSockaddr(res->ai_addr, res->ai_addrlen);
        freeaddrinfo(res);
    }

    int fd = socket(local.addr.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 && local.isV6() && isWildcard(hp.value.host)) {
        // No IPv6 on this machine: an IPv4 wildcard still serves IPv4 servers.
        local = Endpoint{};
        auto* s4 = reinterpret_cast<sockaddr_in*>(&local.addr);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(port.value);
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) return sysError("socket");
    // Has to come before bind, because Linux refuses to change this option on a bound socket.
    if (local.isV6()) {
        const int off = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (bind(fd, local.sa(), local.size()) != 0) {
        Error err = sysError(("bind " + local.toString()).c_str());
        close(fd);
        return err;
    }
    // The counter starts at 0, so the descriptor is not readable until Close writes to it.
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        Error err = sysError("eventfd");
        close(fd);
        return err;
    }
    return std::unique_ptr<UdpSocket>(new UdpSocket(fd, wakeFd, local.addr.ss_family));
}

// No thread may still be inside a call here: once closed, the descriptor numbers can be handed out
// again for something unrelated.
UdpSocket::~UdpSocket() {
    close(fd_);
    close(wakeFd_);
}

// An IPv6 socket reaches an IPv4 peer through the mapped form ::ffff:a.b.c.d: bytes 10 and 11 are
// 0xff and bytes 12 to 15 hold the IPv4 address. The port is copied unswapped, as both structures
// keep it in network byte order.
Endpoint UdpSocket::toSocketFamily(const Endpoint& to) const {
    if (family_ != AF_INET6 || !to.isV4()) return to;
    Endpoint mapped;
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&mapped.addr);
    const auto* s4 = reinterpret_cast<const sockaddr_in*>(&to.addr);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = s4->sin_port;
    s6->sin6_addr.s6_addr[10] = 0xff;
    s6->sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(s6->sin6_addr.s6_addr + 12, &s4->sin_addr, 4);
    return mapped;
}

Error UdpSocket::SendTo(const uint8_t* data, size_t len, const Endpoint& to) {
    if (closed_.load(std::memory_order_relaxed)) return Error("use of closed network connection");
    const Endpoint dst = toSocketFamily(to);
    for (;;) {
        if (sendto(fd_, data, len, 0, dst.sa(), dst.size()) >= 0) return {};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return sysError("write udp");
        // Send buffer full: wait for room rather than drop.
        pollfd p[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return sysError("poll");
        if (closed_.load()) return Error("use of closed network connection");
    }
}

UdpSocket::Received UdpSocket::RecvFrom(uint8_t* buf, size_t cap, Deadline deadline) {
    Received r;
    for (;;) {
        if (closed_.load(std::memory_order_relaxed)) {
            r.error = Error("use of closed network connection");
            r.closed = true;
            return r;
        }
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buf, cap, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n >= 0) {
            // With MSG_TRUNC the return value is the datagram's full length, even past the buffer.
            // With a cap of 1500, a 2000-byte datagram gives n = 2000 and is skipped, while an
            // empty one gives n = 0 and is returned as a success.
            if (static_cast<size_t>(n) > cap) continue;  // cut short: useless to anyone
            r.len = static_cast<size_t>(n);
            r.from = Endpoint::fromSockaddr(reinterpret_cast<sockaddr*>(&from), fromLen);
            return r;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            r.error = sysError("read udp");
            return r;
        }
        int timeoutMs = -1;
        if (deadline) {
            // Reached only when nothing is queued, so a waiting datagram is delivered even after
            // the deadline. Rounding up turns 0.3 ms left into a 1 ms wait; rounding down would
            // give poll a timeout of 0 and spin until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                r.error = Error("i/o timeout");
                return r;
            }
            timeoutMs = static_cast<int>(left.count());
        }
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(p, 2, timeoutMs) < 0 && errno != EINTR) {
            r.error = sysError("poll");
            return r;
        }
    }
}

void UdpSocket::Close() {
    // Only the first call writes. Nothing here reads the eventfd back, so it stays readable and
    // wakes every thread in poll, including one that enters it later.
    if (closed_.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

}  // namespace pelix
