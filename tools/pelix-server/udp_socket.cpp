/*
 * Wraps a UDP socket together with an eventfd, so that a thread blocked in receive() can be ended
 * from another one. bind() resolves the address, opens both descriptors and hands them to an
 * object that closes them in its destructor. receive() polls the two at once, and wake() makes the
 * second one readable. Sending touches neither the eventfd nor any changing member, so it needs no
 * lock here.
 */
#include "udp_socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelix::server {
namespace {

Error systemError(const std::string& what) {
    return Error(what + ": " + std::strerror(errno));
}

}  // namespace

Result<std::unique_ptr<UdpSocket>> UdpSocket::bind(const std::string& hostPort) {
    // The last colon splits host from port, since an IPv6 host has colons of its own: "[::1]:5000"
    // gives "::1" and "5000" once the brackets are off.
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return Error("listen address '" + hostPort + "': no port");
    std::string host = hostPort.substr(0, colon);
    const std::string port = hostPort.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc =
            getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
        rc != 0) {
        return Error("listen address '" + hostPort + "': " + gai_strerror(rc));
    }
    // Only the first result is used. The address is copied out because freeaddrinfo releases it;
    // afterwards just the family and length in this copy may be read, not its pointers.
    const addrinfo ai = *found;
    sockaddr_storage addr{};
    std::memcpy(&addr, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);

    const int fd = socket(ai.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return systemError("socket");
    // This option has to be set before the bind to take effect.
    if (ai.ai_family == AF_INET6) {
        const int off = 0;  // also take IPv4 clients
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), ai.ai_addrlen) != 0) {
        // The error text is made before close, which could overwrite errno.
        Error e = systemError("bind " + hostPort);
        close(fd);
        return e;
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        Error e = systemError("eventfd");
        close(fd);
        return e;
    }
    return std::unique_ptr<UdpSocket>(new UdpSocket(fd, wakeFd));
}

UdpSocket::~UdpSocket() {
    close(fd_);
    close(wakeFd_);
}

Endpoint UdpSocket::localEndpoint() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    return Endpoint::fromSockaddr(reinterpret_cast<const sockaddr*>(&addr), len);
}

std::optional<size_t> UdpSocket::receive(uint8_t* buf, size_t cap, Endpoint& from) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) return 0;  // EINTR
    // The wake is checked before the data and its counter is never read back, so once woken, later
    // calls return nothing too, even with datagrams waiting.
    if (fds[1].revents != 0) return std::nullopt;
    socklen_t len = sizeof from.addr;
    // MSG_TRUNC returns the real length: 2000 bytes arriving in a 1500-byte buffer give 2000,
    // which the check below turns into 0. MSG_DONTWAIT keeps a false readiness report from
    // blocking where wake() could not reach.
    const ssize_t n = recvfrom(fd_, buf, cap, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from.addr), &len);
    // A truncated datagram is no message of ours; errors here are left over from earlier sends.
    if (n < 0 || static_cast<size_t>(n) > cap) return 0;
    return static_cast<size_t>(n);
}

void UdpSocket::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

bool UdpSocket::send(const Endpoint& to, std::span<const uint8_t> head,
                     std::span<const uint8_t> body) {
    // iovec has no const form, but sendmsg only reads these buffers, so the casts are harmless.
    // The two parts leave as one datagram without being joined first.
    iovec parts[2] = {{const_cast<uint8_t*>(head.data()), head.size()},
                      {const_cast<uint8_t*>(body.data()), body.size()}};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr*>(to.sa());
    msg.msg_namelen = to.size();
    msg.msg_iov = parts;
    msg.msg_iovlen = body.empty() ? 1 : 2;
    return sendmsg(fd_, &msg, MSG_NOSIGNAL) >= 0;
}

}  // namespace pelix::server
