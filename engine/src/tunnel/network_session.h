#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/endpoint.h"
#include "common/ip_address.h"

namespace pelix {

// A copy of one login's counters; the values are read one by one, not as one consistent cut.
struct SessionSnapshot {
    uint32_t sessionID = 0;
    int64_t uptimeSeconds = 0;
    uint64_t txBytes = 0;
    uint64_t rxBytes = 0;
    uint64_t txPackets = 0;
    uint64_t rxPackets = 0;
    uint64_t txSpeed = 0;  // bytes per second over the last interval
    uint64_t rxSpeed = 0;
    std::string serverEndpoint;  // "address:port", IPv6 in brackets
    std::string virtualIP;
};

// Traffic counters and speed estimate of one login. The send and receive threads add to the
// counters, the heartbeat thread alone recomputes the speeds, any thread may take a snapshot.
class NetworkSession {
  public:
    using Clock = std::chrono::steady_clock;
    using ClockFn = std::function<Clock::time_point()>;

    // Speeds are not recomputed over a shorter interval than this.
    static constexpr auto kMinSpeedInterval = std::chrono::milliseconds(200);

    NetworkSession(uint32_t number, const Endpoint& server, IPv4Address vip,
                   ClockFn now = Clock::now);
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;

    // One data packet of `bytes` bytes as counted on the wire; called per packet, so lock-free.
    void addSent(uint64_t bytes) {
        txBytes.fetch_add(bytes, std::memory_order_relaxed);
        txPackets.fetch_add(1, std::memory_order_relaxed);
    }
    void addReceived(uint64_t bytes) {
        rxBytes.fetch_add(bytes, std::memory_order_relaxed);
        rxPackets.fetch_add(1, std::memory_order_relaxed);
    }

    // Bytes per second since the last computation; does nothing within 200 ms of it.
    // Only one thread may call this.
    void CalculateInstantSpeed();

    SessionSnapshot GetSnapshot() const;

  private:
    uint32_t sessionID;
    Clock::time_point startTime;
    Endpoint serverEp;
    IPv4Address virtualIP;
    std::atomic<uint64_t> txBytes{0};
    std::atomic<uint64_t> rxBytes{0};
    std::atomic<uint64_t> txPackets{0};
    std::atomic<uint64_t> rxPackets{0};
    std::atomic<Clock::time_point> lastCheckedTime;
    uint64_t lastTxBytes = 0;
    uint64_t lastRxBytes = 0;
    std::atomic<uint64_t> currentTxSpeed{0};
    std::atomic<uint64_t> currentRxSpeed{0};
    ClockFn now_;
};

// A fresh session for a login that just succeeded: started now, every counter at zero.
std::shared_ptr<NetworkSession> NewNetworkSession(
    uint32_t number, const Endpoint& server, IPv4Address vip,
    NetworkSession::ClockFn now = NetworkSession::Clock::now);

}  // namespace pelix
