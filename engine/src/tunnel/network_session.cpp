/*
 * Keeps one login's traffic counters and derives speeds from them. Speeds come from the difference
 * between the running totals and the totals remembered at the last computation, and snapshots read
 * the stored results without a lock.
 */
#include "tunnel/network_session.h"

#include <utility>

namespace pelix {
namespace {

// `seconds` must be above zero, which the caller's minimum interval ensures; fractions are cut
// off.
uint64_t perSecond(uint64_t bytes, double seconds) {
    return static_cast<uint64_t>(static_cast<double>(bytes) / seconds);
}

}  // namespace

// The clock is called before it is moved into now_, and lastCheckedTime copies startTime; both
// rely on the order in which the members are declared.
NetworkSession::NetworkSession(uint32_t number, const Endpoint& server, IPv4Address vip,
                               ClockFn now)
    : sessionID(number),
      startTime(now()),
      serverEp(server),
      virtualIP(vip),
      lastCheckedTime(startTime),
      now_(std::move(now)) {}

void NetworkSession::CalculateInstantSpeed() {
    const auto now = now_();
    const auto elapsed = now - lastCheckedTime.load(std::memory_order_relaxed);
    // An early call leaves the remembered totals alone, so its bytes count in the next interval.
    if (elapsed < kMinSpeedInterval) return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const uint64_t tx = txBytes.load(std::memory_order_relaxed);
    const uint64_t rx = rxBytes.load(std::memory_order_relaxed);
    // For example, 50,000 bytes more after 250 ms give 200,000 bytes per second.
    currentTxSpeed.store(perSecond(tx - lastTxBytes, seconds), std::memory_order_relaxed);
    currentRxSpeed.store(perSecond(rx - lastRxBytes, seconds), std::memory_order_relaxed);
    // Stores the value read above, not a new read, so bytes added meanwhile fall into the next
    // interval. These two fields are not atomic, hence the single calling thread.
    lastTxBytes = tx;
    lastRxBytes = rx;
    lastCheckedTime.store(now, std::memory_order_relaxed);
}

SessionSnapshot NetworkSession::GetSnapshot() const {
    constexpr auto relaxed = std::memory_order_relaxed;
    SessionSnapshot s;
    s.sessionID = sessionID;
    // Whole seconds, rounded down: 1.9 s reads as 1.
    s.uptimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(now_() - startTime).count();
    s.txBytes = txBytes.load(relaxed);
    s.rxBytes = rxBytes.load(relaxed);
    s.txPackets = txPackets.load(relaxed);
    s.rxPackets = rxPackets.load(relaxed);
    s.txSpeed = currentTxSpeed.load(relaxed);
    s.rxSpeed = currentRxSpeed.load(relaxed);
    s.serverEndpoint = serverEp.toString();
    s.virtualIP = virtualIP.toString();
    return s;
}

std::shared_ptr<NetworkSession> NewNetworkSession(uint32_t number, const Endpoint& server,
                                                  IPv4Address vip, NetworkSession::ClockFn now) {
    return std::make_shared<NetworkSession>(number, server, vip, std::move(now));
}

}  // namespace pelix
