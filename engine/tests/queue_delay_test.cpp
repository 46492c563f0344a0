// The rule that keeps the receive queue short under a bulk flow: it must leave bursts and short
// queues alone, drop more often while a queue stands, stop once it drains, and take only TCP
// data.

#include "tunnel/queue_delay.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pelix {
namespace {

using namespace std::chrono_literals;
using Clock = QueueDelayControl::Clock;

// One packet a millisecond for `ms` milliseconds, each having waited `waited(t)`; the
// milliseconds at which packets were dropped.
std::vector<int> dropTimes(QueueDelayControl& control, int ms,
                           const std::function<std::chrono::nanoseconds(int)>& waited,
                           int from = 0) {
    const Clock::time_point start{};
    std::vector<int> drops;
    for (int t = from; t < from + ms; ++t) {
        if (control.ShouldDrop(waited(t), start + 1h + std::chrono::milliseconds(t))) {
            drops.push_back(t);
        }
    }
    return drops;
}

TEST(QueueDelayControl, DropsOnlyWhileAQueueStandsAndEverMoreOften) {
    const auto standingUntil = [](int end) {
        return [end](int t) -> std::chrono::nanoseconds { return t < end ? 5ms : 200us; };
    };
    struct Case {
        const char* name;
        int ms;
        std::function<std::chrono::nanoseconds(int)> waited;
        std::vector<int> drops;
    };
    // Target 1 ms, interval 20 ms: the first drop a whole interval after the wait rose above the
    // target, then after 20/sqrt(n) ms.
    const Case cases[] = {
        {"short queue", 300, [](int) { return 900us; }, {}},
        {"bursts shorter than the interval", 300,
         [](int t) -> std::chrono::nanoseconds { return t % 40 < 19 ? 50ms : 100us; }, {}},
        {"wait unknown", 300, [](int) { return std::chrono::nanoseconds(-1); }, {}},
        {"standing queue", 100, standingUntil(1000), {20, 40, 55, 66, 76, 85, 93}},
        {"queue drains", 300, standingUntil(60), {20, 40, 55}},
    };
    for (const auto& c : cases) {
        QueueDelayControl control;
        EXPECT_EQ(dropTimes(control, c.ms, c.waited), c.drops) << c.name;
        EXPECT_EQ(control.Dropped(), c.drops.size()) << c.name;
    }
}

TEST(QueueDelayControl, AQueueThatComesBackSoonIsDroppedFromNearTheOldRate) {
    QueueDelayControl control;
    const auto standing = [](int) -> std::chrono::nanoseconds { return 5ms; };
    const auto first = dropTimes(control, 100, standing);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_TRUE(dropTimes(control, 10, [](int) { return 100us; }, 100).empty());
    const auto second = dropTimes(control, 100, standing, 110);
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(second[0], 130) << "a whole interval above the target first";
    EXPECT_LT(second[1] - second[0], 20) << "started again from the first rate";
    EXPECT_GT(second.size(), first.size());
}

std::vector<uint8_t> ipv4(uint8_t protocol, size_t transportLen, uint8_t tcpDataOffset = 5) {
    std::vector<uint8_t> p(20 + transportLen);
    p[0] = 0x45;
    p[2] = static_cast<uint8_t>(p.size() >> 8);
    p[3] = static_cast<uint8_t>(p.size());
    p[9] = protocol;
    if (transportLen >= 13) p[20 + 12] = static_cast<uint8_t>(tcpDataOffset << 4);
    return p;
}

std::vector<uint8_t> ipv6(uint8_t next, size_t transportLen) {
    std::vector<uint8_t> p(40 + transportLen);
    p[0] = 0x60;
    p[4] = static_cast<uint8_t>(transportLen >> 8);
    p[5] = static_cast<uint8_t>(transportLen);
    p[6] = next;
    if (transportLen >= 13) p[40 + 12] = 5 << 4;
    return p;
}

TEST(CarriesTcpData, OnlyTcpSegmentsWithPayload) {
    auto truncated = ipv4(6, 100);
    truncated.resize(60);
    auto longerThanSaid = ipv4(6, 20);
    longerThanSaid.resize(200);  // padding after the packet is no payload
    const struct {
        const char* name;
        std::vector<uint8_t> packet;
        bool expected;
    } cases[] = {
        {"IPv4 TCP with data", ipv4(6, 20 + 100), true},
        {"IPv4 TCP ACK only", ipv4(6, 20), false},
        {"IPv4 TCP ACK with options only", ipv4(6, 32, 8), false},
        {"IPv4 UDP", ipv4(17, 8 + 100), false},
        {"IPv4 ICMP", ipv4(1, 64), false},
        {"IPv6 TCP with data", ipv6(6, 20 + 100), true},
        {"IPv6 TCP ACK only", ipv6(6, 20), false},
        {"IPv6 UDP", ipv6(17, 108), false},
        {"cut short", truncated, false},
        {"padded ACK", longerThanSaid, false},
        {"not IP", std::vector<uint8_t>(100, 0x20), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CarriesTcpData(c.packet.data(), c.packet.size()), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace pelix
