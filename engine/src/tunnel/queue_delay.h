#pragma once

// Keeps the queue in front of a receiver short when the receiver cannot keep up with a bulk
// flow, so a ping, a DNS answer or a game packet does not wait behind megabytes of it: the
// controlled-delay rule (CoDel) on the time each datagram waited in the system's queue. Once
// that time stayed above `target` for a whole `interval`, one packet is dropped, then more
// often (interval / sqrt(drops so far)) while it stays above; TCP backs off and the standing
// queue drains. A queue that empties now and then (bursts) is never touched.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pelix {

class QueueDelayControl {
  public:
    using Clock = std::chrono::steady_clock;
    struct Settings {
        std::chrono::nanoseconds target = std::chrono::milliseconds(1);
        std::chrono::nanoseconds interval = std::chrono::milliseconds(20);
    };

    QueueDelayControl() : QueueDelayControl(Settings{}) {}
    explicit QueueDelayControl(Settings settings) : settings_(settings) {}

    // For each packet that may be dropped, in the order received: whether to drop it, given how
    // long it waited (`queued`, negative: unknown, never dropped) and when it was taken (`now`).
    // One thread only.
    bool ShouldDrop(std::chrono::nanoseconds queued, Clock::time_point now);

    // Packets dropped so far; any thread.
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    Clock::time_point nextDrop(Clock::time_point from) const;
    bool drop();

    const Settings settings_;
    Clock::time_point firstAbove_{};  // when the wait may count as standing; epoch: below target
    bool dropping_ = false;
    Clock::time_point dropNext_{};
    uint32_t count_ = 0;  // drops in this dropping state
    std::atomic<uint64_t> dropped_{0};
};

// Whether the IP packet is TCP carrying data: what such a rule may drop (TCP backs off on a loss;
// dropping a pure ACK, a ping or UDP would only lose it).
bool CarriesTcpData(const uint8_t* packet, size_t len);

}  // namespace pelix
