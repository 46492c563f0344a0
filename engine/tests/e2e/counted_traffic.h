#pragma once

// UDP traffic from the client namespace to a sink in the server namespace, every datagram
// numbered, so a test can say exactly which ones arrived.
//
// The sender runs all the time (so traffic flows while the tunnel goes down and comes back),
// but only datagrams sent inside a counted period are held to account. A period begins
// with beginPeriod() once a datagram sent after the call has reached the sink (the path works
// end to end), and ends with endPeriod() before the test breaks anything, which waits for the
// datagrams still on their way. Every datagram the sender handed to the system inside a period
// must arrive; what was sent outside periods may be lost.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/error.h"

namespace pelix::e2e {

class CountedTraffic {
  public:
    struct Figures {
        uint64_t numbered = 0;  // every datagram the sender made, in periods or not
        uint64_t counted = 0;   // sent inside a period
        uint64_t arrived = 0;   // of those, arrived at the sink
        uint64_t periods = 0;
        size_t datagramBytes = 0;
    };

    // Sends `datagramBytes`-byte datagrams to `to` ("a.b.c.d") port `port` every `gap`, from this
    // namespace to a sink bound in `sinkNs`.
    static Result<std::unique_ptr<CountedTraffic>> Start(const std::string& sinkNs,
                                                         const std::string& to, uint16_t port,
                                                         size_t datagramBytes,
                                                         std::chrono::microseconds gap);
    ~CountedTraffic();
    CountedTraffic(const CountedTraffic&) = delete;
    CountedTraffic& operator=(const CountedTraffic&) = delete;

    // False when nothing sent after the call arrived within `limit`.
    bool beginPeriod(std::chrono::milliseconds limit);
    // False when datagrams of the period are still missing after `limit`.
    bool endPeriod(std::chrono::milliseconds limit);
    Figures figures() const;

  private:
    CountedTraffic(int sendFd, int sinkFd, const sockaddr_in& to, size_t datagramBytes,
                   std::chrono::microseconds gap);
    void send();
    void sink();
    bool isCounted(uint64_t seq) const;

    const sockaddr_in to_;
    // One bit per sequence number, allocated (and touched) up front, so the test's own memory
    // does not grow while it measures the engine's.
    static constexpr uint64_t kCapacity = uint64_t{1} << 21;
    std::unique_ptr<std::atomic<uint64_t>[]> counted_;
    std::unique_ptr<std::atomic<uint64_t>[]> arrived_;

    const int sendFd_;
    const int sinkFd_;
    const size_t datagramBytes_;
    const std::chrono::microseconds gap_;
    std::atomic<bool> stop_{false};
    // Held by the sender from its look at counting_ to the count of what it sent, so a period
    // never ends with a datagram of it half sent.
    std::mutex periodMu_;
    bool counting_ = false;
    std::atomic<uint64_t> next_{0};        // the next sequence number to send
    std::atomic<uint64_t> highest_{0};     // 1 + the highest one arrived
    std::atomic<uint64_t> countedSent_{0};
    std::atomic<uint64_t> countedArrived_{0};
    std::atomic<uint64_t> periods_{0};
    // Last: they use the members above from their first step.
    std::thread sender_;
    std::thread receiver_;
};

}  // namespace pelix::e2e
