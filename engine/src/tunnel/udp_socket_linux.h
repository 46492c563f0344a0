#pragma once

// The system's UDP socket behind DatagramSocket; BindUdpSocket makes one.

#include <sys/socket.h>

#include <cerrno>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "tunnel/datagram_socket.h"
#include "tunnel/segment_limit_linux.h"

namespace pelix {

// An unconnected socket whose blocking calls wait in poll next to an eventfd that Close signals.
//
// The batch calls move many datagrams per system call: several messages per call, and, where
// the kernel offers them, one segmented send for a run of equal-sized datagrams (UDP GSO) and
// one coalesced receive for such a run (UDP GRO). Each datagram stays a datagram on the wire.
class UdpSocket final : public DatagramSocket {
  public:
    static Result<std::unique_ptr<DatagramSocket>> Bind(const std::string& listenAddr);
    ~UdpSocket() override;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    Endpoint LocalEndpoint() const override;

    using DatagramSocket::SendTo;
    Error SendTo(std::initializer_list<std::span<const uint8_t>> parts,
                 const Endpoint& to) override;
    Sent SendBatch(std::span<const std::span<const uint8_t>> datagrams,
                   const Endpoint& to) override;  // udp_batch_linux.cpp

    Received RecvFrom(uint8_t* buf, size_t cap, Deadline deadline) override;
    Received RecvBatch(DatagramBatch& batch) override;  // udp_batch_linux.cpp

    void Close() override;

  private:
    UdpSocket(int fd, int wakeFd, int family);
    static Error systemError(const char* op, int err = errno);  // "op: <the system's text>"
    Endpoint toSocketFamily(const Endpoint& to) const;
    Error sendMessage(msghdr& msg);
    // Waits until the socket is ready for `events` or closed; false once closed.
    bool wait(short events, int timeoutMs = -1);

    int fd_;
    int wakeFd_;
    int family_;
    std::atomic<bool> closed_{false};
    SegmentLimit segmentLimit_;  // UDP GSO: how large a segment may be here
    bool coalescingTried_ = false;  // touched by the receiving thread only
    bool coalescing_ = false;       // UDP GRO is on
};

}  // namespace pelix
