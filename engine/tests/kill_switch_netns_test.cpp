// The kill switch on a real kernel. Needs root: every case first moves the process into a
// network namespace of its own, with an uplink (10.50.0.2/24, 2001:db8:50::2/64) and an
// "adapter" nv0 (10.60.0.2/24), each one end of a veth pair; what passes is read from sendto's
// answer, which is EPERM for a packet the output rules drop.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kill_switch.h"
#include "support/shell.h"

namespace pelix {
namespace {

using test::sh;

// 0 when a datagram from `fromPort` (0: any) to address:port leaves, else the errno.
int sendResult(const std::string& address, uint16_t port, uint16_t fromPort = 0) {
    const Endpoint to = *Endpoint::fromLiteral(address, port);
    const int fd = socket(to.addr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int result = 0;
    if (fromPort != 0) {
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        Endpoint from = *Endpoint::fromLiteral(to.isV4() ? "0.0.0.0" : "::", fromPort);
        if (bind(fd, from.sa(), from.size()) != 0) result = errno;
    }
    const char byte = 'x';
    if (result == 0 && sendto(fd, &byte, 1, 0, to.sa(), to.size()) != 1) result = errno;
    close(fd);
    return result;
}

class KillSwitchNetnsTest : public testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: loads firewall rules in a namespace";
        if (std::system("ip -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs iproute2's ip";
        if (unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
        ASSERT_TRUE(sh("ip link set lo up"));
        ASSERT_TRUE(sh("ip link add up0 type veth peer name up0p && ip link set up0p up && "
                       "ip link set up0 up && "
                       "ip addr add 10.50.0.2/24 dev up0 && "
                       "ip addr add 2001:db8:50::2/64 dev up0 nodad"));
        ASSERT_TRUE(sh("ip link add nv0 type veth peer name nv0p && ip link set nv0p up && "
                       "ip link set nv0 up && "
                       "ip addr add 10.60.0.2/24 dev nv0"));
        killSwitch = NewSystemKillSwitch();
        ASSERT_TRUE(killSwitch);
        auto present = killSwitch->Present();
        if (!present.ok()) GTEST_SKIP() << "no nftables in this kernel: " << present.error.text();
        ASSERT_FALSE(present.value);
    }

    std::unique_ptr<KillSwitch> killSwitch;
};

TEST_F(KillSwitchNetnsTest, BlockPassesOnlyLoopbackAdapterServerAndDhcp) {
    ASSERT_EQ(sendResult("10.50.0.9", 53), 0);  // everything passes before

    ASSERT_FALSE(killSwitch->Block({"nv0", *Endpoint::fromLiteral("10.50.0.1", 4500)}));
    EXPECT_TRUE(killSwitch->Present().value);
    struct Case {
        const char* name;
        std::string address;
        uint16_t port;
        uint16_t fromPort;
        int expected;
    };
    const Case cases[] = {
        {"the server", "10.50.0.1", 4500, 0, 0},
        {"the server's other port", "10.50.0.1", 4501, 0, EPERM},
        {"another host", "10.50.0.9", 53, 0, EPERM},
        {"IPv6", "2001:db8:50::9", 53, 0, EPERM},
        {"loopback", "127.0.0.1", 9, 0, 0},
        {"through the adapter", "10.60.0.1", 53, 0, 0},
        {"a DHCP renewal", "10.50.0.9", 67, 68, 0},
        {"port 67 from elsewhere", "10.50.0.9", 67, 0, EPERM},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendResult(c.address, c.port, c.fromPort), c.expected) << c.name;
    }

    // A new server replaces the old one at once; no second table, no error for the first.
    ASSERT_FALSE(killSwitch->Block({"nv0", *Endpoint::fromLiteral("2001:db8:50::1", 443)}));
    EXPECT_EQ(sendResult("2001:db8:50::1", 443), 0);
    EXPECT_EQ(sendResult("10.50.0.1", 4500), EPERM);

    ASSERT_FALSE(killSwitch->Lift());
    EXPECT_FALSE(killSwitch->Present().value);
    EXPECT_EQ(sendResult("10.50.0.9", 53), 0);
    EXPECT_FALSE(killSwitch->Lift()) << "lifting twice is no failure";
}

TEST_F(KillSwitchNetnsTest, RefusedRulesLeaveNothingBehind) {
    EXPECT_TRUE(killSwitch->Block({"nv0\" accept", *Endpoint::fromLiteral("10.50.0.1", 4500)}));
    EXPECT_FALSE(killSwitch->Present().value);
    EXPECT_EQ(sendResult("10.50.0.9", 53), 0);
}

}  // namespace
}  // namespace pelix
