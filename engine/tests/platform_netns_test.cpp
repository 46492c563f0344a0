// The Linux TUN facility and monitors on a real kernel. Needs root: every case first moves the
// process into a network namespace of its own (so the machine's links and routes are never
// touched), with two uplinks, wan0 (192.168.50.2/24, default route via .1, metric 100) and wan1
// (192.168.60.2/24, no route). The tests read the result back with iproute2's `ip`.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/monitors.h"
#include "platform/network_interface.h"
#include "platform/tun_device.h"
#include "support/shell.h"

namespace pelix {
namespace {

using test::capture;
using test::sh;
using namespace std::chrono_literals;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr auto kPatience = 5s;  // for anything the kernel or a thread should do at once
// The ip commands and expected route texts below spell this name out, so they must change along
// with it.
const char kDevice[] = "nrv0";

// A failed command prints nothing on stdout and yields an empty array, which lets callers test for
// a missing link with empty() or size(). Output that is not JSON makes parse throw.
nlohmann::json ipJson(const std::string& args) {
    const auto text = capture("ip -j " + args + " 2>/dev/null");
    if (text.empty()) return nlohmann::json::array();
    return nlohmann::json::parse(text);
}

// Routes of the main table as "[type ]dst [via gw] dev X [proto P]", the type when not unicast.
std::vector<std::string> routes(int family = AF_INET) {
    std::vector<std::string> out;
    for (const auto& r : ipJson(family == AF_INET ? "route show table main" : "-6 route")) {
        std::string line = r.contains("type") ? r["type"].get<std::string>() + " " : "";
        line += r.value("dst", "");
        if (r.contains("gateway")) line += " via " + r["gateway"].get<std::string>();
        line += " dev " + r.value("dev", "");
        // Kernel-made routes get no suffix, and metrics are left out altogether, so expected texts
        // mention neither.
        if (r.contains("protocol") && r["protocol"] != "kernel")
            line += " proto " + r["protocol"].get<std::string>();
        out.push_back(line);
    }
    return out;
}

// Keeps the routes marked with protocol 157, the number the device's routes carry. Tests add
// routes with the same number by hand to stand for leftovers of an earlier run.
std::vector<std::string> ownRoutes(int family = AF_INET) {
    auto all = routes(family);
    std::erase_if(all, [](const std::string& r) { return r.find(" proto 157") == r.npos; });
    return all;
}

// Listing the directory opens a descriptor that is itself listed, so the result is one too high.
// Compare two results with each other; do not read one as an absolute count.
size_t openFds() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

IPPrefix prefix(const std::string& text) {
    const auto slash = text.find('/');
    IPPrefix p;
    p.family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
    inet_pton(p.family, text.substr(0, slash).c_str(), p.bytes.data());
    p.bits = static_cast<uint8_t>(std::stoi(text.substr(slash + 1)));
    return p;
}

// Texts handed over from another thread, waited for with a bound.
class Inbox {
  public:
    void push(std::string text) {
        std::lock_guard lock(mu_);
        items_.push_back(std::move(text));
        cv_.notify_all();
    }
    // Returns texts in the order they were pushed. On a timeout the placeholder makes the caller's
    // comparison fail instead of leaving the test hanging.
    std::string next() {
        std::unique_lock lock(mu_);
        // The predicate is checked before waiting, so a text pushed earlier is not missed, and
        // again after each wake-up.
        if (!cv_.wait_for(lock, kPatience, [&] { return !items_.empty(); })) return "(nothing)";
        auto item = items_.front();
        items_.pop_front();
        return item;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> items_;
};

using Packet = std::vector<uint8_t>;

// The next packet from the device that `match` accepts; nullopt when the device fails or nothing
// comes in time (the device is then closed, which must release the reader).
std::optional<Packet> readMatching(TunDevice& dev, std::function<bool(const Packet&)> match) {
    // The lambda borrows `dev` and `match` by reference, which holds because get() below waits for
    // the thread before this function returns.
    auto reader = std::async(std::launch::async, [&]() -> std::optional<Packet> {
        uint8_t buf[2048];
        for (;;) {
            auto r = dev.Read(buf, sizeof buf);
            if (!r.ok()) return std::nullopt;
            Packet p(buf, buf + r.value);
            if (match(p)) return p;
        }
    });
    // The limit covers the whole search, not a single Read, so a stream of unwanted packets does
    // not extend it. Without the Close, get() would wait on a blocked reader.
    if (reader.wait_for(kPatience) != std::future_status::ready) dev.Close();
    return reader.get();
}

// The Internet checksum: big-endian 16-bit words are added, carries folded back in and the sum
// inverted, so 0x1fffe folds to 0xffff and gives 0. The result is in host order, hence the
// callers' htons. A trailing odd byte is not counted, so `len` must be even, and the checksum
// field must be zero beforehand.
uint16_t checksum(const uint8_t* p, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2) sum += (p[i] << 8) | p[i + 1];
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// An IPv4 UDP datagram (no UDP checksum).
Packet udpPacket(const char* src, const char* dst, uint16_t sport, uint16_t dport,
                 const std::string& payload) {
    // 20 bytes of IP header plus 8 of UDP. The zero fill leaves the IP checksum field ready for
    // summing and the UDP checksum at 0, which over IPv4 means that none was computed.
    Packet p(28 + payload.size());
    p[0] = 0x45;
    const uint16_t total = htons(static_cast<uint16_t>(p.size()));
    std::memcpy(&p[2], &total, 2);
    p[8] = 64;
    p[9] = IPPROTO_UDP;
    inet_pton(AF_INET, src, &p[12]);
    inet_pton(AF_INET, dst, &p[16]);
    // Computed after the other header fields are in place, since the sum covers them all.
    const uint16_t sum = htons(checksum(p.data(), 20));
    std::memcpy(&p[10], &sum, 2);
    // The UDP length counts its own header: the payload "back" makes 12 here and 32 in the IP
    // total.
    const uint16_t ports[3] = {htons(sport), htons(dport),
                               htons(static_cast<uint16_t>(8 + payload.size()))};
    std::memcpy(&p[20], ports, 6);
    std::memcpy(&p[28], payload.data(), payload.size());
    return p;
}

// An IPv4 ICMP echo request.
Packet pingPacket(const char* src, const char* dst, uint16_t id) {
    // The fill value serves as the 32-byte payload, but it also lands in the headers, so each
    // field that must be zero is cleared explicitly below.
    Packet p(20 + 8 + 32, 0xa5);
    p[0] = 0x45;
    p[1] = 0;
    const uint16_t total = htons(static_cast<uint16_t>(p.size()));
    std::memcpy(&p[2], &total, 2);
    // Identification, flags and fragment offset; left at the fill value, they would mark the
    // packet as a fragment.
    p[4] = p[5] = p[6] = p[7] = 0;
    p[8] = 64;
    p[9] = IPPROTO_ICMP;
    p[10] = p[11] = 0;
    inet_pton(AF_INET, src, &p[12]);
    inet_pton(AF_INET, dst, &p[16]);
    const uint16_t sum = htons(checksum(p.data(), 20));
    std::memcpy(&p[10], &sum, 2);
    p[20] = 8;  // echo request
    p[21] = p[22] = p[23] = 0;
    const uint16_t echo[2] = {htons(id), htons(1)};
    std::memcpy(&p[24], echo, 4);
    // The ICMP sum covers header and payload, 40 bytes here, so it has to come after the id and
    // sequence number are written.
    const uint16_t icmpSum = htons(checksum(p.data() + 20, p.size() - 20));
    std::memcpy(&p[22], &icmpSum, 2);
    return p;
}

// SetUp builds a new network for each case, so links and routes do not carry over between cases. A
// skip or failed assertion in SetUp keeps the test body from running.
class TunNetnsTest : public testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: creates TUN devices and routes in a network namespace";
        if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/net/tun is missing";
        if (std::system("ip -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs iproute2's ip";
        // This moves the calling thread. Threads and `ip` processes started from it afterwards
        // inherit the namespace, so the helpers here all see the same links.
        if (unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
        // In a new namespace even the loopback link starts out down.
        ASSERT_TRUE(sh("ip link set lo up"));
        for (int i : {0, 1}) {
            const std::string wan = "wan" + std::to_string(i);
            // A veth end has carrier only while its peer is up too, so both ends are brought up
            // below. The peers get no address: nothing answers at the gateways.
            ASSERT_TRUE(sh("ip link add " + wan + " type veth peer name " + wan + "p"));
            ASSERT_TRUE(
                sh("ip addr add 192.168." + std::to_string(50 + 10 * i) + ".2/24 dev " + wan));
            ASSERT_TRUE(sh("ip link set " + wan + " up && ip link set " + wan + "p up"));
        }
        // Metric 100 leaves room for a later test to add a better default route with metric 50.
        ASSERT_TRUE(sh("ip route add default via 192.168.50.1 dev wan0 metric 100"));
    }

    // A full tunnel over IPv4: everything goes into the device except the server's address, which
    // must stay on the uplink. Tests change single fields of the result before creating the
    // device.
    TunOptions options() {
        TunOptions o;
        o.name = kDevice;
        o.inet4Addresses = {prefix("10.8.0.2/32")};
        o.mtu = 1400;
        o.autoRoute = true;
        o.routes = {prefix("0.0.0.0/0")};
        o.excludedRoutes = {prefix("203.0.113.5/32")};
        // Captures the fixture, so a device using these options must not outlive it; the tests
        // keep theirs in local variables.
        o.onWarning = [this](const std::string& w) { warnings.push(w); };
        return o;
    }

    // Creates without starting. A failure is recorded but does not stop the test, hence the
    // callers' ASSERT_TRUE before they use the pointer.
    std::unique_ptr<TunDevice> create(const TunOptions& o) {
        auto dev = CreateTunDevice(o);
        EXPECT_TRUE(dev.ok()) << dev.error.text();
        return std::move(dev.value);
    }

    std::unique_ptr<TunDevice> started(const TunOptions& o) {
        auto dev = create(o);
        if (dev) {
            // An Error tests true when something went wrong, so EXPECT_FALSE means success here
            // and below. A device that failed to start is still returned, so a non-null pointer
            // alone does not prove it is running.
            const auto e = dev->Start();
            EXPECT_FALSE(e) << e.text();
        }
        return dev;
    }

    Inbox warnings;
};

// The default route is installed as two /1 halves. Being more specific, they win over the uplink's
// own default without replacing it, so that one must still be there both during the run and after
// Close.
TEST_F(TunNetnsTest, StartConfiguresTheAdapterAndCloseRemovesAllOfIt) {
    const size_t fdsBefore = openFds();
    auto o = options();
    o.excludedRoutes.push_back(prefix("192.168.50.77/32"));  // a server on the uplink's own net
    auto dev = started(o);
    ASSERT_TRUE(dev);

    const auto link = ipJson("addr show dev nrv0");
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0]["mtu"], 1400);
    EXPECT_THAT(link[0]["flags"], Contains("UP"));
    const auto addrs = link[0]["addr_info"];
    EXPECT_TRUE(std::any_of(addrs.begin(), addrs.end(), [](const auto& a) {
        return a["local"] == "10.8.0.2" && a["prefixlen"] == 32;
    })) << addrs;
    auto own = ownRoutes();
    // Sorted as text, so the comparison does not depend on the order in which `ip` lists the
    // routes.
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, (std::vector<std::string>{
                       "0.0.0.0/1 dev nrv0 proto 157",
                       "128.0.0.0/1 dev nrv0 proto 157",
                       "192.168.50.77 dev wan0 proto 157",
                       "203.0.113.5 via 192.168.50.1 dev wan0 proto 157",
                   }));
    EXPECT_THAT(routes(), Contains("default via 192.168.50.1 dev wan0"));

    ASSERT_FALSE(dev->Close());
    EXPECT_TRUE(ipJson("link show dev nrv0").empty());
    EXPECT_TRUE(ownRoutes().empty()) << testing::PrintToString(routes());
    EXPECT_THAT(routes(), Contains("default via 192.168.50.1 dev wan0"));
    EXPECT_FALSE(dev->Close());  // again: nothing left to do
    // The device object has to be gone before descriptors are counted, so that anything it still
    // holds is released first.
    dev.reset();
    EXPECT_EQ(openFds(), fdsBefore);
}

TEST_F(TunNetnsTest, IPv6ServerGetsTheHalvesAndAHostRoute) {
    // `nodad` skips duplicate address detection, so the address is usable at once instead of
    // staying tentative for a while.
    ASSERT_TRUE(sh("ip -6 addr add 2001:db8:50::2/64 dev wan0 nodad"));
    ASSERT_TRUE(sh("ip -6 route add default via 2001:db8:50::1 dev wan0"));
    auto o = options();
    o.routes = {prefix("::/0")};
    o.excludedRoutes = {prefix("2001:db8:99::5/128")};
    auto dev = started(o);
    ASSERT_TRUE(dev);
    auto own = ownRoutes(AF_INET6);
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, (std::vector<std::string>{
                       "2001:db8:99::5 via 2001:db8:50::1 dev wan0 proto 157",
                       "8000::/1 dev nrv0 proto 157",
                       "::/1 dev nrv0 proto 157",
                   }));
    // The IPv4 routes were replaced in the options, and handling IPv6 must not add any of its own.
    EXPECT_TRUE(ownRoutes(AF_INET).empty());
    ASSERT_FALSE(dev->Close());
    EXPECT_TRUE(ownRoutes(AF_INET6).empty());
}

// The output of `ip -6 route get` for an address, or the refusal's text.
std::string routeTo(const std::string& address) {
    // A refusal is printed on stderr, so both streams are merged for the tests to match either
    // outcome.
    return capture("ip -6 route get " + address + " 2>&1");
}

// Global IPv6 is refused while the device is up; the uplink's own network, link-local and the
// server (when reached over IPv6) stay on their paths, and nothing of it outlives Close.
TEST_F(TunNetnsTest, RefusedIPv6KeepsOwnNetworksAndTheServer) {
    struct Case {
        const char* server;
        std::vector<std::string> ownIPv6;  // sorted
    };
    // A server reached over IPv4 leaves just the two refusing halves; one reached over IPv6 needs
    // a host route as well, which is longer than /1 and so escapes the refusal.
    const Case cases[] = {
        {"203.0.113.5/32",
         {"unreachable 8000::/1 dev lo proto 157", "unreachable ::/1 dev lo proto 157"}},
        {"2001:db8:99::5/128",
         {"2001:db8:99::5 via 2001:db8:50::1 dev wan0 proto 157",
          "unreachable 8000::/1 dev lo proto 157", "unreachable ::/1 dev lo proto 157"}},
    };
    // Set up once for both cases, which share this namespace: whatever the first left behind would
    // show up in the second's route list.
    ASSERT_TRUE(sh("ip -6 addr add 2001:db8:50::2/64 dev wan0 nodad"));
    ASSERT_TRUE(sh("ip -6 route add default via 2001:db8:50::1 dev wan0"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        auto o = options();
        o.refusedRoutes = {prefix("::/0")};
        o.excludedRoutes = {prefix(c.server)};
        auto dev = started(o);
        ASSERT_TRUE(dev);
        auto own = ownRoutes(AF_INET6);
        std::sort(own.begin(), own.end());
        EXPECT_EQ(own, c.ownIPv6);
        // The longest prefix decides: this address has just ::/1 and the default route to match,
        // so it is refused, while the next one matches wan0's /64.
        EXPECT_THAT(routeTo("2001:db8:77::1"), HasSubstr("No route to host"));
        EXPECT_THAT(routeTo("2001:db8:50::9"), HasSubstr("dev wan0"));
        // Link-local addresses exist on every link, so the query has to name the interface.
        EXPECT_THAT(routeTo("fe80::9 oif wan0"), HasSubstr("dev wan0"));
        EXPECT_THAT(routeTo("2001:db8:99::5"), Not(HasSubstr("nrv0")));

        ASSERT_FALSE(dev->Close());
        EXPECT_TRUE(ownRoutes(AF_INET6).empty()) << testing::PrintToString(routes(AF_INET6));
        EXPECT_THAT(routeTo("2001:db8:77::1"), HasSubstr("via 2001:db8:50::1 dev wan0"));
    }
}

// A start that fails after IPv6 was refused gives it back; so does the next creation after a
// run that never closed.
TEST_F(TunNetnsTest, RefusedIPv6IsUndoneByAFailedStartAndAfterACrash) {
    auto o = options();
    o.refusedRoutes = {prefix("::/0")};
    // Occupies one of the two prefixes the device needs, which makes Start fail partway. It lacks
    // protocol 157, so it is not taken for one of the device's own routes.
    ASSERT_TRUE(sh("ip route add 128.0.0.0/1 via 192.168.50.1"));  // the device's half is taken
    auto dev = create(o);
    ASSERT_TRUE(dev);
    EXPECT_THAT(dev->Start().text(), HasSubstr("add route 128.0.0.0/1 dev nrv0"));
    // Both families are checked, because the failure is in IPv4 while the refusal had been set up
    // in IPv6.
    EXPECT_TRUE(ownRoutes(AF_INET6).empty()) << testing::PrintToString(routes(AF_INET6));
    EXPECT_TRUE(ownRoutes(AF_INET).empty()) << testing::PrintToString(routes(AF_INET));
    dev.reset();

    ASSERT_TRUE(sh("ip route del 128.0.0.0/1 via 192.168.50.1"));
    ASSERT_TRUE(sh("ip -6 route add unreachable ::/1 proto 157"));  // left by a crash
    dev = started(o);
    ASSERT_TRUE(dev);
    // Two routes, one per half: the leftover ::/1 was cleared away and did not get in the way of
    // the new pair.
    EXPECT_EQ(ownRoutes(AF_INET6).size(), 2u) << testing::PrintToString(routes(AF_INET6));
}

// With the default route gone, the two /24 networks remain, and neither covers 203.0.113.5. The
// adapter itself still exists afterwards, since the device was not closed, but it must be down
// again with no address and no routes.
TEST_F(TunNetnsTest, NoPathToTheServerFailsStartAndUndoesIt) {
    ASSERT_TRUE(sh("ip route del default"));
    auto dev = create(options());
    ASSERT_TRUE(dev);
    const auto e = dev->Start();
    EXPECT_THAT(e.text(), HasSubstr("no route to 203.0.113.5/32 outside the tunnel"));

    const auto link = ipJson("addr show dev nrv0");
    ASSERT_EQ(link.size(), 1u);
    EXPECT_THAT(link[0]["flags"], Not(Contains("UP")));
    EXPECT_TRUE(link[0]["addr_info"].empty()) << link[0]["addr_info"];
    EXPECT_TRUE(ownRoutes().empty()) << testing::PrintToString(routes());
}

TEST_F(TunNetnsTest, CarriesPacketsBothWays) {
    auto dev = started(options());
    ASSERT_TRUE(dev);

    // Out: the kernel routes a datagram for a remote host into the device.
    const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{AF_INET, htons(9), {}, {}};
    inet_pton(AF_INET, "198.51.100.10", &remote.sin_addr);
    const std::string hello = "through the tunnel";
    ASSERT_EQ(sendto(out, hello.data(), hello.size(), 0, reinterpret_cast<sockaddr*>(&remote),
                     sizeof remote),
              static_cast<ssize_t>(hello.size()));
    close(out);
    // The kernel may send packets of its own through the device first, so the match checks
    // protocol and destination before the payload is read at offset 28.
    const auto packet = readMatching(*dev, [](const Packet& p) {
        return p.size() >= 28 && p[0] == 0x45 && p[9] == IPPROTO_UDP && p[16] == 198 &&
               p[17] == 51 && p[18] == 100 && p[19] == 10;
    });
    ASSERT_TRUE(packet) << "no datagram came out of the device";
    EXPECT_EQ(std::string(packet->begin() + 28, packet->end()), hello);
    // The source address, bytes 12 to 15, shows that the kernel chose the tunnel's address for an
    // unbound socket.
    EXPECT_EQ(Packet(packet->begin() + 12, packet->begin() + 16), (Packet{10, 8, 0, 2}));

    // In: a datagram written to the device reaches a local socket on the VIP.
    const int in = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free one; getsockname below reads it back, in network order,
    // for the reply's destination.
    sockaddr_in local{AF_INET, 0, {}, {}};
    inet_pton(AF_INET, "10.8.0.2", &local.sin_addr);
    ASSERT_EQ(bind(in, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t len = sizeof local;
    getsockname(in, reinterpret_cast<sockaddr*>(&local), &len);
    const timeval wait{5, 0};
    setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The source is the remote host from above, whose route leads back into this device, so a
    // reverse-path check has no reason to drop the datagram.
    const auto reply = udpPacket("198.51.100.10", "10.8.0.2", 9, ntohs(local.sin_port), "back");
    ASSERT_FALSE(dev->Write(reply.data(), reply.size()));
    char buf[64];
    const ssize_t n = recv(in, buf, sizeof buf, 0);
    close(in);
    ASSERT_EQ(n, 4) << "the written datagram did not arrive";
    EXPECT_EQ(std::string(buf, 4), "back");
}

TEST_F(TunNetnsTest, TheSystemsAnswerIsQueuedWithinTheWriteAndTakenWithoutWaiting) {
    for (const bool offloads : {false, true}) {
        SCOPED_TRACE(offloads ? "with offloads" : "plain");
        auto o = options();
        o.offloads = offloads;
        auto dev = started(o);
        ASSERT_TRUE(dev);
        // The rest of the test relies on TryReadBatch returning at once, so the device must offer
        // that first.
        ASSERT_TRUE(dev->CanReadWithoutWaiting());
        std::array<std::array<uint8_t, 2048>, 8> bufs;
        std::array<uint8_t*, 8> ptrs;
        for (size_t i = 0; i < bufs.size(); ++i) ptrs[i] = bufs[i].data();
        std::array<size_t, 8> sizes;
        // Whatever the kernel sent by itself first; an empty queue answers at once with 0.
        for (;;) {
            // Emptying the queue beforehand leaves room in the batch for the answer that is looked
            // for below.
            const auto r = dev->TryReadBatch(ptrs, 2048, sizes);
            ASSERT_TRUE(r.ok()) << r.error.text();
            if (r.value == 0) break;
        }

        // A different id in each round ties the reply to this very request.
        const uint16_t id = offloads ? 0x4242 : 0x4141;
        const auto ping = pingPacket("198.51.100.10", "10.8.0.2", id);
        ASSERT_FALSE(dev->Write(ping.data(), ping.size()));
        // No sleep or retry before this read: the answer has to be in the queue already when Write
        // returns.
        const auto r = dev->TryReadBatch(ptrs, 2048, sizes);
        ASSERT_TRUE(r.ok()) << r.error.text();
        bool replied = false;
        for (size_t i = 0; i < r.value; ++i) {
            const uint8_t* p = bufs[i].data();
            // Type 0 at offset 20 is an echo reply, and bytes 24 and 25 carry the id back. The
            // whole batch is searched because other packets may be queued next to it.
            replied |= sizes[i] >= 28 && p[9] == IPPROTO_ICMP && p[20] == 0 &&
                       p[24] == (id >> 8) && p[25] == (id & 0xff);
        }
        EXPECT_TRUE(replied) << "no echo reply queued by the time the write returned";
        // The next round creates a device of the same name, so this one has to be closed first.
        EXPECT_FALSE(dev->Close());
    }
}

TEST_F(TunNetnsTest, CloseReleasesABlockedReaderAndLaterCallsFail) {
    auto dev = started(options());
    ASSERT_TRUE(dev);
    auto reader = std::async(std::launch::async, [&] {
        uint8_t buf[2048];
        for (;;) {  // packets the kernel itself sends (IPv6 router solicitations) are skipped
            auto r = dev->Read(buf, sizeof buf);
            if (!r.ok()) return r.error;
        }
    });
    std::this_thread::sleep_for(50ms);  // give the reader time to block
    ASSERT_FALSE(dev->Close());
    ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready) << "reader still blocked";
    EXPECT_THAT(reader.get().text(), HasSubstr("closed"));

    const auto packet = udpPacket("198.51.100.10", "10.8.0.2", 9, 9, "late");
    // Here EXPECT_TRUE on an Error asks for a failure: after Close, Write, Read and Start must all
    // refuse.
    EXPECT_TRUE(dev->Write(packet.data(), packet.size()));
    uint8_t buf[64];
    EXPECT_FALSE(dev->Read(buf, sizeof buf).ok());
    EXPECT_TRUE(dev->Start());
}

TEST_F(TunNetnsTest, CreatingAgainRemovesTheStaleAdapterAndOurRoutes) {
    // Left open on purpose: its adapter is still there when the second device is created under the
    // same name.
    auto stale = started(options());
    ASSERT_TRUE(stale);
    // This route runs over wan0, so it does not vanish together with the old adapter and has to be
    // found by its protocol number.
    ASSERT_TRUE(sh("ip route add 198.51.100.9 via 192.168.50.1 proto 157"));  // from a crash
    // The name stays the same, so the index is what tells a new link from a reused one.
    const int staleIndex = ipJson("link show dev nrv0")[0]["ifindex"];

    auto fresh = create(options());
    ASSERT_TRUE(fresh);
    const auto link = ipJson("link show dev nrv0");
    ASSERT_EQ(link.size(), 1u);
    EXPECT_NE(link[0]["ifindex"], staleIndex);
    EXPECT_TRUE(ownRoutes().empty()) << testing::PrintToString(routes());

    // The old device notices, and closing it leaves the new adapter alone.
    uint8_t buf[64];
    EXPECT_FALSE(stale->Read(buf, sizeof buf).ok());
    // Destroying the old device must not remove the adapter by name, as the name now belongs to
    // the new one.
    stale.reset();
    EXPECT_EQ(ipJson("link show dev nrv0").size(), 1u);
    ASSERT_FALSE(fresh->Start());
    // The two halves and the host route for the excluded server.
    EXPECT_EQ(ownRoutes().size(), 3u);
}

TEST_F(TunNetnsTest, RefusesToReplaceALinkOfAnotherKind) {
    ASSERT_TRUE(sh("ip link add nrv0 type veth peer name nrv0p"));
    // Called directly because the create() helper records a test failure when creation fails,
    // which is the expected outcome here.
    auto dev = CreateTunDevice(options());
    EXPECT_THAT(dev.error.text(), HasSubstr("taken by another kind of link"));
    // `-d` is needed for the link's kind to be listed; it must still be the veth made above.
    EXPECT_EQ(ipJson("-d link show dev nrv0")[0]["linkinfo"]["info_kind"], "veth");
}

TEST_F(TunNetnsTest, LackOfRightsReadsPermissionDenied) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Dropping root cannot be taken back, so a child does it and the test process keeps its rights
    // for later cases.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // Groups and gid go first: once the uid is given up, the process may no longer change
        // them.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        TunOptions o;
        o.name = kDevice;
        const auto text = CreateTunDevice(o).error.text();
        // _exit skips the exit handlers and buffers copied from the parent. Status 2 means the
        // rights could not be dropped, 3 that the text could not be written.
        _exit(write(fds[1], text.data(), text.size()) < 0 ? 3 : 0);
    }
    // With the parent's write end closed, read returns 0 when the child ends without writing,
    // instead of blocking.
    close(fds[1]);
    char buf[512];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_THAT(std::string(buf, n > 0 ? n : 0), HasSubstr("permission denied"));
}

TEST_F(TunNetnsTest, ExcludedRouteFollowsTheDefaultInterface) {
    const size_t fdsBefore = openFds();
    SystemInterfaceFinder finder;
    // The default-interface monitor is built on the network monitor, so that one is started first
    // and closed last.
    auto network = NewNetworkMonitor();
    ASSERT_FALSE(network->Start());
    auto monitor = NewDefaultInterfaceMonitor(finder, *network);
    ASSERT_FALSE(monitor->Start());
    ASSERT_TRUE(monitor->DefaultInterface());
    EXPECT_EQ(monitor->DefaultInterface()->Name, "wan0");

    auto o = options();
    o.interfaceMonitor = monitor.get();
    auto dev = started(o);
    ASSERT_TRUE(dev);
    // Tells the monitor which adapter is the tunnel's, so that a default route through it is not
    // taken for an uplink.
    monitor->RegisterMyInterface(kDevice);
    // Registered after the device's own callback, so it runs once the route has moved.
    Inbox changes;
    monitor->RegisterCallback(
        [&](const std::optional<NetworkInterface>& i, int) { changes.push(i ? i->Name : "none"); });

    // Metric 50 beats wan0's 100, so wan1 becomes the default interface while wan0's route stays
    // in place.
    ASSERT_TRUE(sh("ip route add default via 192.168.60.1 dev wan1 metric 50"));
    EXPECT_EQ(changes.next(), "wan1");
    EXPECT_THAT(ownRoutes(), Contains("203.0.113.5 via 192.168.60.1 dev wan1 proto 157"));

    // A default route through our own adapter never counts.
    ASSERT_TRUE(sh("ip route add default dev nrv0 metric 10"));
    // By metric alone nrv0 with 10 would now win over wan0 with 100; the monitor must still report
    // wan0.
    ASSERT_TRUE(sh("ip route del default via 192.168.60.1 dev wan1 metric 50"));
    EXPECT_EQ(changes.next(), "wan0");
    auto own = ownRoutes();
    EXPECT_THAT(own, Contains("203.0.113.5 via 192.168.50.1 dev wan0 proto 157"));
    // Exactly one host route: moving to another uplink must not leave the earlier entry behind.
    EXPECT_EQ(std::count_if(own.begin(), own.end(),
                            [](const auto& r) { return r.starts_with("203.0.113.5 "); }),
              1);

    // No way out, but ours still leads through the uplink: it stays.
    ASSERT_TRUE(sh("ip route del default via 192.168.50.1 dev wan0 metric 100"));
    EXPECT_EQ(changes.next(), "none");
    EXPECT_THAT(warnings.next(), HasSubstr("no route to 203.0.113.5/32 outside the tunnel"));
    EXPECT_THAT(ownRoutes(), Contains("203.0.113.5 via 192.168.50.1 dev wan0 proto 157"));
    ASSERT_TRUE(sh("ip route add default via 192.168.50.1 dev wan0 metric 100"));
    EXPECT_EQ(changes.next(), "wan0");

    // The uplink goes down and the kernel drops ours with it: the server's address must not
    // fall to the adapter's routes, or the tunnel would carry its own datagrams.
    ASSERT_TRUE(sh("ip link set wan0 down"));
    EXPECT_EQ(changes.next(), "none");
    EXPECT_THAT(warnings.next(), HasSubstr("no route to 203.0.113.5/32 outside the tunnel"));
    EXPECT_THAT(capture("ip route get 203.0.113.5 2>&1"), Not(HasSubstr("dev nrv0")));
    // This host entry is longer than the adapter's /1 halves, so traffic to the server is refused
    // rather than sent into the tunnel.
    EXPECT_THAT(ownRoutes(), Contains(testing::StartsWith("unreachable 203.0.113.5 ")));

    // Taking the link down also removed its default route, so it has to be added again.
    ASSERT_TRUE(sh("ip link set wan0 up && ip route add default via 192.168.50.1 dev wan0"));
    EXPECT_EQ(changes.next(), "wan0");
    own = ownRoutes();
    EXPECT_THAT(own, Contains("203.0.113.5 via 192.168.50.1 dev wan0 proto 157"));
    EXPECT_EQ(std::count_if(own.begin(), own.end(),
                            [](const auto& r) { return r.find("203.0.113.5 ") != r.npos; }),
              1)
        << testing::PrintToString(own);

    ASSERT_FALSE(dev->Close());
    EXPECT_TRUE(ownRoutes().empty()) << testing::PrintToString(routes());
    EXPECT_FALSE(monitor->Close());
    EXPECT_FALSE(network->Close());
    dev.reset();
    // The monitor objects still exist at this point, so this also shows that closing them released
    // their descriptors.
    EXPECT_EQ(openFds(), fdsBefore);
}

}  // namespace
}  // namespace pelix
