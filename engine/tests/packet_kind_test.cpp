// Which packets make the receive thread read the device right after writing them: those the
// system answers within the write. A miss costs a wake-up of latency, a false hit a wasted read.

#include "tunnel/packet_kind.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelix {
namespace {

using Bytes = std::vector<uint8_t>;

// IPv4 with `optionWords` words of options; the transport's first byte is `first`.
Bytes ipv4(uint8_t protocol, uint8_t first, size_t optionWords = 0) {
    const size_t header = 20 + 4 * optionWords;
    Bytes p(header + 8, 0);
    p[0] = static_cast<uint8_t>(0x40 | (header / 4));
    p[9] = protocol;
    p[header] = first;
    return p;
}

Bytes ipv6(uint8_t next, uint8_t first) {
    Bytes p(48, 0);
    p[0] = 0x60;
    p[6] = next;
    p[40] = first;
    return p;
}

TEST(DrawsImmediateAnswer, TcpAndEchoRequestsOnly) {
    Bytes headerOnly = ipv4(1, 8);
    headerOnly.resize(20);
    Bytes optionLikeARequest = ipv4(1, 0, 2);  // a reply whose options hold an 8
    optionLikeARequest[20] = 8;
    const struct {
        const char* name;
        Bytes packet;
        bool expected;
    } cases[] = {
        {"IPv4 TCP", ipv4(6, 0), true},
        {"IPv4 echo request", ipv4(1, 8), true},
        {"IPv4 echo request behind options", ipv4(1, 8, 2), true},
        {"IPv4 echo reply behind options", optionLikeARequest, false},
        {"IPv4 echo reply", ipv4(1, 0), false},
        {"IPv4 UDP", ipv4(17, 8), false},
        {"IPv4 ICMP cut before its type", headerOnly, false},
        {"IPv6 TCP", ipv6(6, 0), true},
        {"IPv6 echo request", ipv6(58, 128), true},
        {"IPv6 echo reply", ipv6(58, 129), false},
        {"IPv6 UDP", ipv6(17, 128), false},
        {"IPv6 cut short", Bytes(30, 0x60), false},
        {"not IP", Bytes(60, 0x20), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DrawsImmediateAnswer(c.packet.data(), c.packet.size()), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace pelix
