/*
 * Implements the datagram interface on a Linux socket: binding and tuning it, sending single
 * datagrams gathered from several parts, and receiving with an optional deadline. The socket never
 * blocks by itself; senders and the receiver retry in loops and share one wait helper, which polls
 * the socket beside an eventfd. Close sets an atomic flag and then signals that eventfd, and the
 * loops test the flag before each attempt. Peer addresses are mapped to the socket's family on the
 * way out and unmapped on the way in, so callers see plain IPv4 peers even on a dual-stack socket.
 */
#include "tunnel/udp_socket_linux.h"

#include <arpa/inet.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "common/error_texts.h"
#include "tunnel/listen_address.h"

namespace pelix {
namespace {

// The largest segment UDP GSO takes on this socket; 0 where the kernel lacks it (it refuses the
// option itself).
size_t segmentingLimit(int fd) {
    // A segment size of 0 means no segmentation, so this probe tests for the option without
    // changing how later sends behave.
    const int none = 0;
    return setsockopt(fd, SOL_UDP, UDP_SEGMENT, &none, sizeof none) == 0 ? 65535 : 0;
}

// Room for bursts: a receiver that loses the CPU for a few milliseconds at 1 Gbit/s.
constexpr int kSocketBufferBytes = 4 << 20;

// The forced variants pass the system's limit where we have the rights; else take what it allows.
void growBuffers(int fd) {
    // 4 << 20 is 4,194,304 bytes, about 33 ms of traffic at 125 MB/s. Failures are ignored because
    // the socket still works with smaller buffers.
    const int size = kSocketBufferBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
}

}  // namespace

Result<std::unique_ptr<DatagramSocket>> BindUdpSocket(const std::string& listenAddr) {
    return UdpSocket::Bind(listenAddr);
}

Result<std::unique_ptr<DatagramSocket>> UdpSocket::Bind(const std::string& listenAddr) {
    auto where = ResolveListenAddress(listenAddr);
    if (!where.ok()) return where.error;
    Endpoint local = where.value.local;
    int fd = socket(local.addr.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The second attempt replaces `local` as well, so the bind, the error text and the stored
    // family below all follow the IPv4 address.
    if (fd < 0 && where.value.ipv4Fallback) {
        local = *where.value.ipv4Fallback;
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) return systemError("socket");
    if (local.isV6()) {
        const int off = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    // The error is built before close, which could change errno.
    if (bind(fd, local.sa(), local.size()) != 0) {
        Error err = systemError(("bind " + local.toString()).c_str());
        close(fd);
        return err;
    }
    growBuffers(fd);
    // The kernel's receive time of each datagram: RecvBatch tells how long each one waited.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        Error err = systemError("eventfd");
        close(fd);
        return err;
    }
    // From here the object owns both descriptors; until this point each failure path has to close
    // what was opened. The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<DatagramSocket>(new UdpSocket(fd, wakeFd, local.addr.ss_family));
}

UdpSocket::UdpSocket(int fd, int wakeFd, int family)
    : fd_(fd), wakeFd_(wakeFd), family_(family), segmentLimit_(segmentingLimit(fd)) {}

// The default for `err` is evaluated at each call, so errno is captured before the string building
// here can disturb it.
Error UdpSocket::systemError(const char* op, int err) {
    return Error(std::string(op) + ": " + std::strerror(err));
}

UdpSocket::~UdpSocket() {
    close(fd_);
    close(wakeFd_);
}

// After binding to port 0 this is how to learn the port the kernel picked. A wildcard bind still
// reports the wildcard address, not that of an interface.
Endpoint UdpSocket::LocalEndpoint() const {
    Endpoint local;
    socklen_t len = sizeof local.addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local.addr), &len);
    return local;
}

Endpoint UdpSocket::toSocketFamily(const Endpoint& to) const {
    return family_ == AF_INET6 ? to.mapped() : to;
}

// True means only "not closed": a timeout or an interrupting signal gives it too. Callers
// therefore have to retry their system call rather than assume the socket is ready.
bool UdpSocket::wait(short events, int timeoutMs) {
    pollfd p[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(p, 2, timeoutMs) < 0 && errno != EINTR) return !closed_.load();
    return !closed_.load();
}

Error UdpSocket::sendMessage(msghdr& msg) {
    for (;;) {
        if (closed_.load(std::memory_order_relaxed)) {
            return Error(texts::kSocketClosed);
        }
        // A datagram is sent whole or not at all, so any non-negative result is complete success
        // and a retry can reuse `msg` unchanged.
        if (sendmsg(fd_, &msg, MSG_NOSIGNAL) >= 0) return {};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return systemError(texts::kSendOperation);
        // Send buffer full: wait for room rather than drop.
        wait(POLLOUT);
    }
}

// The kernel gathers the parts straight from the caller's memory, so they must stay valid until
// this returns. Up to four parts fit; a fifth fails before anything is sent.
Error UdpSocket::SendTo(std::initializer_list<std::span<const uint8_t>> parts, const Endpoint& to) {
    const Endpoint dst = toSocketFamily(to);
    iovec iov[4];
    size_t n = 0;
    for (const auto& part : parts) {
        if (n == std::size(iov)) return Error(std::string(texts::kSendOperation) + ": too many parts");
        iov[n++] = {const_cast<uint8_t*>(part.data()), part.size()};
    }
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr*>(dst.sa());
    msg.msg_namelen = dst.size();
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    return sendMessage(msg);
}

UdpSocket::Received UdpSocket::RecvFrom(uint8_t* buf, size_t cap, Deadline deadline) {
    Received r;
    for (;;) {
        if (closed_.load(std::memory_order_relaxed)) {
            r.error = Error(texts::kSocketClosed);
            r.closed = true;
            return r;
        }
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buf, cap, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n >= 0) {
            // MSG_TRUNC makes `n` the real size: 1600 bytes arriving for a cap of 1400 give n =
            // 1600, and the loop moves on to the next datagram.
            if (static_cast<size_t>(n) > cap) continue;  // cut short: useless to anyone
            r.len = static_cast<size_t>(n);
            r.from = Endpoint::fromSockaddr(reinterpret_cast<sockaddr*>(&from), fromLen).unmapped();
            return r;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            r.error = systemError(texts::kReceiveOperation);
            return r;
        }
        int timeoutMs = -1;
        if (deadline) {
            // Computed afresh on each pass, so early wake-ups and dropped datagrams do not extend
            // the total wait. Rounding up keeps a remainder below 1 ms from becoming a zero
            // timeout and a busy loop.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                r.error = Error(texts::kIoTimeout);
                return r;
            }
            timeoutMs = static_cast<int>(left.count());
        }
        // The result can be ignored, since the top of the loop checks for closing and fills in
        // `closed` for the caller.
        wait(POLLIN, timeoutMs);
    }
}

void UdpSocket::Close() {
    // The flag is set before the eventfd is signalled, so a thread woken by it finds the socket
    // closed. Repeated calls do nothing.
    if (closed_.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

}  // namespace pelix
