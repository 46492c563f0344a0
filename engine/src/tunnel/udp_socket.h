#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/endpoint.h"
#include "common/error.h"

namespace pelix {

class DatagramBatch;

// An unconnected UDP socket whose blocking calls can be woken by Close from another thread.
// The descriptor itself is released only by the destructor, so a thread still inside a call
// never sees it reused. One thread receives at a time; any number may send at once.
//
// The batch calls move many datagrams per system call: several messages per call, and, where
// the kernel offers them, one segmented send for a run of equal-sized datagrams (UDP GSO) and
// one coalesced receive for such a run (UDP GRO). Each datagram stays a datagram on the wire.
class UdpSocket {
  public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    struct Received {
        size_t len = 0;
        Endpoint from;
        Error error;
        bool closed = false;  // the socket was closed: stop receiving
    };

    struct Sent {
        size_t count = 0;  // datagrams that went out, from the first on
        Error error;       // why the next one did not; empty when all went out
    };

    // Resolves "host:port" ("[v6]:port" too) and binds. A wildcard host binds a dual-stack
    // socket so the peer may be reached over either family.
    static Result<std::unique_ptr<UdpSocket>> Bind(const std::string& listenAddr);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    Endpoint LocalEndpoint() const;

    Error SendTo(const uint8_t* data, size_t len, const Endpoint& to);
    // One datagram made of the parts in order.
    Error SendTo(std::initializer_list<std::span<const uint8_t>> parts, const Endpoint& to);
    // The datagrams in order, each its own datagram. Stops at the first one that fails.
    Sent SendBatch(std::span<const std::span<const uint8_t>> datagrams, const Endpoint& to);

    // Waits for one datagram; an expired deadline reads "i/o timeout". Datagrams
    // larger than `cap` are dropped rather than handed on cut short.
    Received RecvFrom(uint8_t* buf, size_t cap, Deadline deadline = std::nullopt);
    // Waits for at least one datagram, then takes what is queued, as much as `batch` holds.
    // `len` of the result is the number of datagrams; they are in the batch.
    Received RecvBatch(DatagramBatch& batch);

    void Close();

  private:
    UdpSocket(int fd, int wakeFd, int family);
    static Error systemError(const char* op);  // "op: <the system's text for errno>"
    Endpoint toSocketFamily(const Endpoint& to) const;
    Error sendMessage(msghdr& msg);
    // Waits until the socket is ready for `events` or closed; false once closed.
    bool wait(short events, int timeoutMs = -1);

    int fd_;
    int wakeFd_;
    int family_;
    std::atomic<bool> closed_{false};
    // Largest datagram that UDP GSO may send as a segment here; 0: no segmented sends.
    std::atomic<size_t> maxSegment_{0};
    bool coalescingTried_ = false;  // touched by the receiving thread only
    bool coalescing_ = false;       // UDP GRO is on
};

// What one RecvBatch takes in: its buffers and the datagrams found in them. Owned and reused by
// the one receiving thread; allocates once, on its first use.
class DatagramBatch {
  public:
    // Datagrams longer than `maxDatagram` are dropped.
    explicit DatagramBatch(size_t maxDatagram) : maxDatagram_(maxDatagram) {}

    size_t size() const { return count_; }
    // The most datagrams one receive can bring.
    size_t capacity() const;
    uint8_t* data(size_t i) const { return entries_[i].data; }
    size_t len(size_t i) const { return entries_[i].len; }
    const Endpoint& from(size_t i) const { return names_[entries_[i].message]; }

  private:
    friend class UdpSocket;
    struct Entry {
        uint8_t* data;
        uint32_t len;
        uint32_t message;
    };

    void prepare(bool coalescing);
    void collect(size_t messages);

    size_t maxDatagram_;
    size_t bufferSize_ = 0;
    size_t count_ = 0;
    bool drained_ = false;  // the last receive left nothing queued
    std::vector<uint8_t> storage_;
    std::vector<struct mmsghdr> headers_;
    std::vector<iovec> iov_;
    std::vector<Endpoint> names_;
    std::vector<uint8_t> control_;
    std::vector<Entry> entries_;
};

}  // namespace pelix
