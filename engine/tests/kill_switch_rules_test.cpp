// The kill switch's firewall script: what ends up inside it, and what must never get there.

#include <gtest/gtest.h>

#include "common/socket_address.h"
#include "platform/kill_switch.h"

namespace pelix {
namespace {

Endpoint at(const std::string& address, uint16_t port) {
    return *Endpoint::fromLiteral(address, port);
}

// An IPv4 server reached through an IPv6 socket.
Endpoint mapped(const std::string& v4, uint16_t port) {
    Endpoint e;
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&e.addr);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(port);
    inet_pton(AF_INET6, ("::ffff:" + v4).c_str(), &s6->sin6_addr);
    return e;
}

TEST(KillSwitchScript, LetsTheServerThroughInItsOwnFamily) {
    struct Case {
        const char* name;
        Endpoint server;
        std::string out;
        std::string in;
    };
    const Case cases[] = {
        {"IPv4", at("10.1.2.3", 4500), "ip daddr 10.1.2.3 udp dport 4500 accept",
         "ip saddr 10.1.2.3 accept"},
        {"IPv6", at("2001:db8::7", 443), "ip6 daddr 2001:db8::7 udp dport 443 accept",
         "ip6 saddr 2001:db8::7 accept"},
        // nftables would never see the mapped form on the wire: the packets are IPv4.
        {"IPv4-mapped", mapped("10.1.2.3", 4500), "ip daddr 10.1.2.3 udp dport 4500 accept",
         "ip saddr 10.1.2.3 accept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = KillSwitchScript({"nv0", c.server});
        ASSERT_TRUE(script.ok()) << script.error.text();
        EXPECT_NE(script.value.find(c.out), std::string::npos) << script.value;
        EXPECT_NE(script.value.find(c.in), std::string::npos) << script.value;
        EXPECT_NE(script.value.find("oifname \"nv0\" accept"), std::string::npos);
        EXPECT_NE(script.value.find("iifname \"nv0\" accept"), std::string::npos);
    }
}

// The adapter's name comes from the user's profile and is written between quotes: anything that
// could close them and add rules of its own is refused, as is a server nothing could match.
TEST(KillSwitchScript, RefusesWhatCouldChangeTheRules) {
    struct Case {
        const char* name;
        std::string adapter;
        Endpoint server;
    };
    const Case cases[] = {
        {"empty name", "", at("10.1.2.3", 4500)},
        {"longer than a device name", "abcdefghijklmnop", at("10.1.2.3", 4500)},
        {"quote", "nv0\" accept", at("10.1.2.3", 4500)},
        {"new line", "nv0\nflush", at("10.1.2.3", 4500)},
        {"blank", "nv 0", at("10.1.2.3", 4500)},
        {"semicolon", "nv0;", at("10.1.2.3", 4500)},
        {"no server", "nv0", Endpoint{}},
        {"no port", "nv0", at("10.1.2.3", 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = KillSwitchScript({c.adapter, c.server});
        EXPECT_FALSE(script.ok()) << script.value;
        EXPECT_EQ(script.error.text().rfind("kill switch: ", 0), 0u) << script.error.text();
    }
    EXPECT_TRUE(KillSwitchScript({"tun-0.a_b", at("10.1.2.3", 1)}).ok());
}

}  // namespace
}  // namespace pelix
