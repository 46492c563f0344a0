/*
 * Checks what a session reports through GetSnapshot: traffic counters, speeds, uptime and its text
 * fields. The fixture owns the clock value and its sessions read it through a callback, so tests
 * pass time by adding to `now` and nothing sleeps. Bytes enter through addSent and addReceived,
 * CalculateInstantSpeed turns those gathered over the running interval into rates, and a speed is
 * therefore read only after that call.
 */
#include "tunnel/network_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/socket_address.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;

// A colon selects IPv6. The address must be a numeric literal, since inet_pton resolves no names.
Endpoint endpointOf(const std::string& address, uint16_t port) {
    sockaddr_storage ss{};
    if (address.find(':') == std::string::npos) {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &s4->sin_addr);
    } else {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &s6->sin6_addr);
    }
    return Endpoint::fromSockaddr(reinterpret_cast<const sockaddr*>(&ss), sizeof ss);
}

const IPv4Address kVip({10, 8, 0, 2});

// A session on a hand-moved clock.
class NetworkSessionTest : public testing::Test {
  protected:
    // The callback reads `now` at each call, so a session sees later advances; it captures the
    // fixture, which must outlive the session's use of the clock.
    std::shared_ptr<NetworkSession> newSession(const Endpoint& server) {
        return NewNetworkSession(1, server, kVip, [this] { return now; });
    }

    // Must stay above `session`: members are initialised in declaration order, and the clock
    // callback reads this one.
    NetworkSession::Clock::time_point now{1h};
    std::shared_ptr<NetworkSession> session = newSession(endpointOf("203.0.113.5", 4500));
};

TEST_F(NetworkSessionTest, StartsAtZero) {
    const auto s = session->GetSnapshot();
    EXPECT_EQ(s.sessionID, 1u);
    EXPECT_EQ(s.uptimeSeconds, 0);
    EXPECT_EQ(s.txBytes, 0u);
    EXPECT_EQ(s.rxBytes, 0u);
    EXPECT_EQ(s.txPackets, 0u);
    EXPECT_EQ(s.rxPackets, 0u);
    EXPECT_EQ(s.txSpeed, 0u);
    EXPECT_EQ(s.rxSpeed, 0u);
}

TEST_F(NetworkSessionTest, CountsEachDirectionSeparately) {
    session->addSent(8 + 100);
    session->addReceived(8 + 100);
    session->addReceived(1400);  // a reassembled packet counts once, by its own length

    const auto s = session->GetSnapshot();
    EXPECT_EQ(s.txBytes, 108u);
    EXPECT_EQ(s.txPackets, 1u);
    EXPECT_EQ(s.rxBytes, 1508u);
    EXPECT_EQ(s.rxPackets, 2u);
}

// Two threads add 3 bytes 100'000 times each, so a lost update would leave less than 600'000 bytes
// or 200'000 packets.
TEST_F(NetworkSessionTest, ConcurrentAddsLoseNothing) {
    constexpr int kPackets = 100'000;
    auto send = [&] {
        for (int i = 0; i < kPackets; ++i) session->addSent(3);
    };
    std::thread a(send), b(send);
    a.join();
    b.join();

    const auto s = session->GetSnapshot();
    EXPECT_EQ(s.txBytes, 6u * kPackets);
    EXPECT_EQ(s.txPackets, 2u * kPackets);
}

TEST_F(NetworkSessionTest, SpeedIsBytesPerSecondTruncated) {
    struct Case {
        uint64_t sent, received;
        std::chrono::milliseconds elapsed;
        uint64_t txSpeed, rxSpeed;
    };
    // Fractions are dropped: 2'000'000 bytes over 3 s is 666'666.67 and reads 666'666, while 3
    // bytes over 0.2 s give 15.
    const std::vector<Case> cases = {
        {1'000'000, 0, 2000ms, 500'000, 0},
        {2'000'000, 1000, 3000ms, 666'666, 333},
        {1000, 3, 200ms, 5000, 15},  // the shortest interval that counts
        {1000, 3, 199ms, 0, 0},      // too soon: nothing computed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sent) + " bytes over " + std::to_string(c.elapsed.count()));
        // `now` keeps growing from case to case, so each case needs a session whose interval and
        // counters begin here.
        auto fresh = newSession(endpointOf("203.0.113.5", 4500));
        fresh->addSent(c.sent);
        fresh->addReceived(c.received);
        now += c.elapsed;

        fresh->CalculateInstantSpeed();

        const auto s = fresh->GetSnapshot();
        EXPECT_EQ(s.txSpeed, c.txSpeed);
        EXPECT_EQ(s.rxSpeed, c.rxSpeed);
    }
}

// The first interval gives 1'000'000 / 2 s = 500'000. The call after 150 ms is too early and keeps
// that figure; 50 ms later the interval is 200 ms long and holds 50'000 bytes, hence 250'000.
TEST_F(NetworkSessionTest, EarlyComputationKeepsTheRunningInterval) {
    session->addSent(1'000'000);
    now += 2s;
    session->CalculateInstantSpeed();

    session->addSent(50'000);
    now += 150ms;
    session->CalculateInstantSpeed();
    EXPECT_EQ(session->GetSnapshot().txSpeed, 500'000u);

    // The skipped call moved neither the interval's start nor its byte mark.
    now += 50ms;
    session->CalculateInstantSpeed();
    EXPECT_EQ(session->GetSnapshot().txSpeed, 250'000u);
}

TEST_F(NetworkSessionTest, UptimeCountsWholeSeconds) {
    now += 2999ms;
    EXPECT_EQ(session->GetSnapshot().uptimeSeconds, 2);
}

TEST_F(NetworkSessionTest, SnapshotNamesServerAndVirtualIP) {
    struct Case {
        std::string address;
        uint16_t port;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{"203.0.113.5", 4500, "203.0.113.5:4500"},
                                           {"::1", 5555, "[::1]:5555"}}) {
        const auto s = newSession(endpointOf(c.address, c.port))->GetSnapshot();
        // IPv6 addresses are bracketed, which keeps the port's colon apart from the address's own.
        EXPECT_EQ(s.serverEndpoint, c.text);
        EXPECT_EQ(s.virtualIP, "10.8.0.2");
    }
}

}  // namespace
}  // namespace pelix
