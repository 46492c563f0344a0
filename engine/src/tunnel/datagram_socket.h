#pragma once

// The datagram socket both ends of the tunnel talk through. The system's one is in
// udp_socket_linux.cpp; unit tests use an in-memory one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Contract, for every implementation:
// - Datagrams stay datagrams: a send never joins or splits them, a receive hands on whole ones
//   only and drops any longer than the room it was given rather than cut it short.
// - A send waits for room when the system's queue is full rather than drop.
// - Close may come from any thread, any number of times. It wakes every call waiting in the
//   socket; from then on every call fails with "use of closed network connection", and receives
//   also set `closed`. Resources go only with the destructor, so a thread still inside a call is
//   safe; the owner destroys the socket once no thread is inside it.
// - One thread receives at a time (RecvFrom, RecvBatch); any number may send at once.
// - A socket bound to the IPv6 wildcard reaches IPv4 peers too; senders of received datagrams
//   are given as plain IPv4 when they are IPv4, never in IPv4-mapped form.
class DatagramSocket {
  public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    struct Received {
        size_t len = 0;  // RecvFrom: the datagram's bytes; RecvBatch: datagrams in the batch
        Endpoint from;   // RecvFrom only
        Error error;
        bool closed = false;  // the socket was closed: stop receiving
    };

    struct Sent {
        size_t count = 0;  // datagrams that went out, from the first on
        Error error;       // why the next one did not; empty when all went out
    };

    virtual ~DatagramSocket() = default;

    virtual Endpoint LocalEndpoint() const = 0;

    Error SendTo(const uint8_t* data, size_t len, const Endpoint& to) {
        return SendTo({std::span<const uint8_t>(data, len)}, to);
    }
    // One datagram made of the parts in order; at most four parts.
    virtual Error SendTo(std::initializer_list<std::span<const uint8_t>> parts,
                         const Endpoint& to) = 0;
    // The datagrams in order, each its own datagram. Stops at the first one that fails.
    virtual Sent SendBatch(std::span<const std::span<const uint8_t>> datagrams,
                           const Endpoint& to) = 0;

    // Waits for one datagram; an expired deadline reads "i/o timeout".
    virtual Received RecvFrom(uint8_t* buf, size_t cap, Deadline deadline) = 0;
    // Waits for at least one datagram, then takes what is queued, as much as `batch` holds.
    virtual Received RecvBatch(DatagramBatch& batch) = 0;

    virtual void Close() = 0;
};

// Binds the system's UDP socket to "host:port" ("[v6]:port" too). A wildcard host binds a
// dual-stack socket so the peer may be reached over either family. A host that cannot be
// resolved fails with a text starting "lookup ".
Result<std::unique_ptr<DatagramSocket>> BindUdpSocket(const std::string& listenAddr);

// How a tunnel end gets its socket; BindUdpSocket but in tests.
using DatagramSocketBinder =
    std::function<Result<std::unique_ptr<DatagramSocket>>(const std::string& listenAddr)>;

// What one RecvBatch takes in: the datagrams and where they came from. Owned and reused by the
// one receiving thread; the socket that fills it keeps its buffers in it, made on first use.
class DatagramBatch {
  public:
    // The most datagrams one receive brings.
    static constexpr size_t kCapacity = 256;

    // Datagrams longer than `maxDatagram` are dropped.
    explicit DatagramBatch(size_t maxDatagram) : maxDatagram_(maxDatagram), entries_(kCapacity) {}

    size_t maxDatagram() const { return maxDatagram_; }
    size_t size() const { return count_; }
    size_t capacity() const { return kCapacity; }
    uint8_t* data(size_t i) const { return entries_[i].data; }
    size_t len(size_t i) const { return entries_[i].len; }
    const Endpoint& from(size_t i) const { return *entries_[i].from; }
    // How long the datagram waited in the system's queue before this receive took it; negative
    // when the socket cannot tell.
    std::chrono::nanoseconds queued(size_t i) const { return entries_[i].queued; }

    // For the socket that fills the batch.
    //
    // What one kind of socket keeps here between receives (buffers, system headers).
    struct Storage {
        virtual ~Storage() = default;
    };
    Storage* storage() const { return storage_.get(); }
    void setStorage(std::unique_ptr<Storage> storage) { storage_ = std::move(storage); }
    void clear() { count_ = 0; }
    // Adds a datagram that lives in the storage; false when the batch is full.
    bool add(uint8_t* data, size_t len, const Endpoint& from,
             std::chrono::nanoseconds queued = std::chrono::nanoseconds(-1)) {
        if (count_ == entries_.size()) return false;
        entries_[count_++] = {data, len, &from, queued};
        return true;
    }

  private:
    struct Entry {
        uint8_t* data;
        size_t len;
        const Endpoint* from;
        std::chrono::nanoseconds queued;
    };

    size_t maxDatagram_;
    size_t count_ = 0;
    std::vector<Entry> entries_;
    std::unique_ptr<Storage> storage_;
};

}  // namespace pelix
