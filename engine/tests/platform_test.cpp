// The pieces of the Linux TUN facility that need no rights: choosing routes, rtnetlink messages,
// the DNS tools without systemd-resolved, callback lists and interface lookup.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/callback_list.h"
#include "platform/dns_linux.h"
#include "platform/machine_state_linux.h"
#include "platform/netlink_linux.h"
#include "platform/network_interface.h"
#include "platform/route_table_linux.h"
#include "platform/tun_device.h"

namespace pelix {

// Readable failures: "10.0.0.0/8 via 10.0.0.1 dev 2 metric 7 table 254 proto 157".
void PrintTo(const RouteEntry& r, std::ostream* os) {
    *os << r.dst.toString();
    if (r.gateway) {
        // The gateway is held as bare address bytes with no family, so it borrows the family of
        // the destination to be printed in the right notation.
        IPPrefix gw = r.dst;
        gw.bytes = *r.gateway;
        *os << " via " << gw.toString();
    }
    *os << " dev " << r.oif << " metric " << r.metric << " table " << r.table << " proto "
        << int(r.protocol) << " type " << int(r.type);
}

namespace {

using namespace std::chrono_literals;

IPPrefix prefix(const std::string& text) {
    const auto slash = text.find('/');
    const std::string addr = text.substr(0, slash);
    IPPrefix p;
    // A colon marks IPv6. The family has to be set first, because both inet_pton and addressSize()
    // depend on it.
    p.family = addr.find(':') == std::string::npos ? AF_INET : AF_INET6;
    EXPECT_EQ(inet_pton(p.family, addr.c_str(), p.bytes.data()), 1) << text;
    p.bits = static_cast<uint8_t>(slash == std::string::npos ? p.addressSize() * 8
                                                             : std::stoi(text.substr(slash + 1)));
    return p;
}

std::array<uint8_t, 16> address(const std::string& text) {
    return prefix(text).bytes;
}

// Table, protocol and type stay at the defaults of RouteEntry. The tests count on these meaning a
// unicast route in the main table, and override them where a case needs something else.
RouteEntry route(const std::string& dst, int oif, uint32_t metric = 0) {
    RouteEntry r;
    r.dst = prefix(dst);
    r.oif = oif;
    r.metric = metric;
    return r;
}

// The route is taken by value, so the caller's entry stays unchanged and calls can be nested
// around route().
RouteEntry via(RouteEntry r, const std::string& gateway) {
    r.gateway = address(gateway);
    return r;
}

// --- Choosing the path to the server -------------------------------------------------------

constexpr int kTun = 9;

// Holds competing entries on purpose: two IPv4 defaults (metrics 100 and 50), two routes to the
// same /24 (metrics 20 and 10) and two /1 halves on kTun. Changing a metric or device here changes
// the expected results of both BestRouteTo and DefaultRoutes tests.
std::vector<RouteEntry> machineTable() {
    std::vector<RouteEntry> t{
        via(route("0.0.0.0/0", 2, 100), "192.168.1.1"),
        via(route("0.0.0.0/0", 3, 50), "10.0.0.1"),
        via(route("203.0.113.0/24", 2, 20), "192.168.1.254"),
        route("203.0.113.0/24", 4, 10),
        route("172.16.0.0/12", 5),
        route("0.0.0.0/1", kTun),
        route("128.0.0.0/1", kTun),
        via(route("::/0", 2, 1024), "fe80::1"),
        route("2001:db8::/32", 3, 256),
    };
    // This /32 is the longest match for its address, so it would win if the protocol were not
    // checked.
    auto own = via(route("198.51.100.7/32", 2), "192.168.1.1");
    own.protocol = kOwnRouteProtocol;
    t.push_back(own);
    // A /16 beats the default route by length, so an address inside it shows whether the table
    // number is checked.
    auto policy = route("10.20.0.0/16", 6);
    policy.table = 100;
    t.push_back(policy);
    auto blackhole = route("10.30.0.0/16", 6);
    blackhole.type = RTN_BLACKHOLE;
    t.push_back(blackhole);
    return t;
}

TEST(BestRouteTo, TakesLongestPrefixThenLowestMetric) {
    struct Case {
        const char* address;
        // Routes through this interface are ignored. 0 skips nothing, since Linux interface
        // indexes start at 1.
        int skipIf;
        std::optional<RouteEntry> want;
    };
    const auto table = machineTable();
    const Case cases[] = {
        {"203.0.113.5", kTun, route("203.0.113.0/24", 4, 10)},
        {"8.8.8.8", kTun, via(route("0.0.0.0/0", 3, 50), "10.0.0.1")},
        {"172.31.255.1", kTun, route("172.16.0.0/12", 5)},
        {"172.32.0.1", kTun, via(route("0.0.0.0/0", 3, 50), "10.0.0.1")},
        // our own excluded route, another table and a blackhole are not paths
        {"198.51.100.7", kTun, via(route("0.0.0.0/0", 3, 50), "10.0.0.1")},
        {"10.20.0.1", kTun, via(route("0.0.0.0/0", 3, 50), "10.0.0.1")},
        {"10.30.0.1", kTun, via(route("0.0.0.0/0", 3, 50), "10.0.0.1")},
        // without skipping the device its halves would win
        {"8.8.8.8", 0, route("0.0.0.0/1", kTun)},
        {"203.0.113.5", 4, via(route("203.0.113.0/24", 2, 20), "192.168.1.254")},
        {"2001:db8::1", kTun, route("2001:db8::/32", 3, 256)},
        {"2001:db9::1", kTun, via(route("::/0", 2, 1024), "fe80::1")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BestRouteTo(table, prefix(c.address), c.skipIf), c.want)
            << c.address << " skipping " << c.skipIf;
    }
}

TEST(BestRouteTo, NoneWhenNothingCoversTheAddress) {
    const std::vector<RouteEntry> table{route("192.168.1.0/24", 2), route("0.0.0.0/1", kTun)};
    EXPECT_EQ(BestRouteTo(table, prefix("8.8.8.8"), kTun), std::nullopt);
    EXPECT_EQ(BestRouteTo(table, prefix("2001:db8::1"), kTun), std::nullopt);
}

TEST(DefaultRoutes, MainTableUnicastOnlyLowestMetricFirst) {
    auto table = machineTable();
    // Metric 1 would put this route first if the table were not checked.
    auto other = route("0.0.0.0/0", 7, 1);
    other.table = 100;
    table.push_back(other);
    const auto got = DefaultRoutes(table);
    // The three are device 3 (metric 50), device 2 (metric 100) and the IPv6 default (metric
    // 1024). The /1 halves on kTun do not count as default routes.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].oif, 3);
    EXPECT_EQ(got[1].oif, 2);
    EXPECT_EQ(got[2].dst.family, AF_INET6);
}

TEST(DeviceRouteBlocks, SplitsOnlyDefaultRoutes) {
    struct Case {
        const char* in;
        std::vector<const char*> out;
    };
    const Case cases[] = {
        {"0.0.0.0/0", {"0.0.0.0/1", "128.0.0.0/1"}},
        {"::/0", {"::/1", "8000::/1"}},
        {"10.0.0.0/8", {"10.0.0.0/8"}},
    };
    for (const auto& c : cases) {
        std::vector<IPPrefix> want;
        for (auto* o : c.out) want.push_back(prefix(o));
        EXPECT_EQ(DeviceRouteBlocks(prefix(c.in)), want) << c.in;
    }
}

// --- rtnetlink messages --------------------------------------------------------------------

std::vector<uint8_t> bytesOf(netlink::Message& m) {
    // Returns a copy, so a test can damage the bytes without touching the message.
    return {m.data(), m.data() + m.size()};
}

// The result points into the vector, so it is valid only until the vector is resized or destroyed.
// The vector must hold at least a whole nlmsghdr.
const nlmsghdr& header(const std::vector<uint8_t>& b) {
    return *reinterpret_cast<const nlmsghdr*>(b.data());
}

// The rtmsg starts right after the aligned netlink header. Copying it out avoids reading the
// struct through a cast pointer.
rtmsg rtmsgOf(const std::vector<uint8_t>& b) {
    rtmsg rt;
    std::memcpy(&rt, b.data() + NLMSG_HDRLEN, sizeof rt);
    return rt;
}

// Building and parsing are checked against each other: a field that one side writes and the other
// ignores makes the routes differ.
TEST(RouteMessage, ParsesBackToTheSameRoute) {
    auto v4 = via(route("203.0.113.5/32", 4, 7), "192.168.1.1");
    v4.protocol = kOwnRouteProtocol;
    auto v6 = route("2001:db8:1::/48", 3, 1024);
    v6.table = 1000;  // beyond the 8-bit field: only the attribute carries it
    auto dflt = via(route("0.0.0.0/0", 2), "10.0.0.1");
    for (const auto& r : {v4, v6, dflt}) {
        auto m = netlink::RouteMessage(RTM_NEWROUTE, NLM_F_CREATE, r);
        ASSERT_FALSE(m.overflowed());
        auto bytes = bytesOf(m);
        EXPECT_EQ(header(bytes).nlmsg_len, bytes.size());
        // The caller passes only NLM_F_CREATE, so the request flag has to be added by the message
        // itself.
        EXPECT_TRUE(header(bytes).nlmsg_flags & NLM_F_REQUEST);
        EXPECT_EQ(netlink::ParseRoute(header(bytes)), r) << r.dst.toString();
    }
}

// A route with a gateway has universe scope, and one without a gateway reaches its target directly
// on the link. For a delete, RT_SCOPE_NOWHERE tells the kernel to match an IPv4 route whatever its
// scope.
TEST(RouteMessage, ScopeFitsTheRoute) {
    struct Case {
        uint16_t type;
        RouteEntry route;
        uint8_t scope;
    };
    const Case cases[] = {
        {RTM_NEWROUTE, via(route("203.0.113.5/32", 4), "192.168.1.1"), RT_SCOPE_UNIVERSE},
        {RTM_NEWROUTE, route("192.168.1.77/32", 4), RT_SCOPE_LINK},  // server on the link
        {RTM_DELROUTE, route("192.168.1.77/32", 4), RT_SCOPE_NOWHERE},
    };
    for (const auto& c : cases) {
        auto m = netlink::RouteMessage(c.type, 0, c.route);
        EXPECT_EQ(rtmsgOf(bytesOf(m)).rtm_scope, c.scope) << c.route.dst.toString();
    }
}

TEST(ParseRoute, TakesTheFirstHopOfAMultipathRoute) {
    netlink::Message m(RTM_NEWROUTE, 0);
    // Zeroed, so the destination length is 0. With no RTA_DST attribute added, this describes a
    // default route.
    rtmsg rt{};
    rt.rtm_family = AF_INET;
    rt.rtm_table = RT_TABLE_MAIN;
    rt.rtm_type = RTN_UNICAST;
    m.PutHeader(rt);
    // two hops: dev 5 via 10.0.0.1, dev 6 via 10.0.1.1
    std::vector<uint8_t> hops;
    for (auto [dev, gw] : {std::pair{5, "10.0.0.1"}, std::pair{6, "10.0.1.1"}}) {
        rtnexthop hop{};
        // The length covers the hop header and its nested attribute: 8 + (4 + 4) = 16 bytes. That
        // is already a multiple of 4, so the next hop follows without padding.
        hop.rtnh_len = RTNH_LENGTH(RTA_LENGTH(4));
        hop.rtnh_ifindex = dev;
        rtattr attr{static_cast<unsigned short>(RTA_LENGTH(4)), RTA_GATEWAY};
        const auto a = address(gw);
        // An offset is kept rather than a pointer, because resize may move the storage.
        const size_t at = hops.size();
        hops.resize(at + hop.rtnh_len);
        std::memcpy(&hops[at], &hop, sizeof hop);
        std::memcpy(&hops[at + RTNH_LENGTH(0)], &attr, sizeof attr);
        // Within one hop the rtnexthop is at offset 0, the attribute header at 8 and the four
        // address bytes at 12.
        std::memcpy(&hops[at + RTNH_LENGTH(0) + RTA_LENGTH(0)], a.data(), 4);
    }
    m.PutAttr(RTA_MULTIPATH, hops.data(), hops.size());
    auto bytes = bytesOf(m);
    const auto r = netlink::ParseRoute(header(bytes));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->oif, 5);
    EXPECT_EQ(r->gateway, address("10.0.0.1"));
    EXPECT_EQ(r->dst.bits, 0);
}

// Each case spoils one thing in an otherwise valid message, so a parse that succeeds points to the
// check that is missing.
TEST(ParseRoute, DropsMalformedMessages) {
    const auto good = via(route("203.0.113.5/32", 4, 7), "192.168.1.1");
    auto m = netlink::RouteMessage(RTM_NEWROUTE, 0, good);
    const auto original = bytesOf(m);
    // Offsets into the raw message: 16 bytes of netlink header plus 12 of rtmsg put the first
    // attribute at 28. RTA_TABLE takes 8 bytes, so RTA_DST starts at 36. If RouteMessage changes
    // its attribute order, these offsets must follow.
    const size_t attrs = NLMSG_SPACE(sizeof(rtmsg));
    // the first attribute is RTA_TABLE (4 bytes), then RTA_DST
    const size_t dstAttr = attrs + RTA_SPACE(4);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"attribute longer than the message",
         [&](auto& b) {
             const uint16_t len = 200;
             std::memcpy(&b[attrs], &len, 2);
         }},
        {"attribute shorter than its header",
         [&](auto& b) {
             // An attribute length includes its own 4-byte header, so 2 is impossible. A parser
             // that stepped on by such a length would land inside the header.
             const uint16_t len = 2;
             std::memcpy(&b[attrs], &len, 2);
         }},
        {"destination of the wrong size",
         [&](auto& b) {
             // The length becomes 4 + 3 = 7, leaving three address bytes where IPv4 needs four.
             const uint16_t len = RTA_LENGTH(3);
             std::memcpy(&b[dstAttr], &len, 2);
         }},
        {"prefix longer than the address",
         [&](auto& b) { b[NLMSG_HDRLEN + offsetof(rtmsg, rtm_dst_len)] = 33; }},
        {"too short for rtmsg",
         [&](auto& b) {
             // Only the length field shrinks, to 16 + 4 = 20, while the buffer keeps its full
             // size. The parser has to go by nlmsg_len before reading the 12 bytes of rtmsg.
             const uint32_t len = NLMSG_HDRLEN + 4;
             std::memcpy(&b[0], &len, 4);
         }},
        {"another family", [&](auto& b) { b[NLMSG_HDRLEN] = AF_PACKET; }},
    };
    for (const auto& c : cases) {
        auto bytes = original;
        c.spoil(bytes);
        EXPECT_EQ(netlink::ParseRoute(header(bytes)), std::nullopt) << c.what;
    }
}

TEST(ForEachMessage, StopsAtALengthThatDoesNotFit) {
    auto a = netlink::RouteMessage(RTM_NEWROUTE, 0, route("10.0.0.0/8", 2));
    auto b = netlink::RouteMessage(RTM_NEWROUTE, 0, route("10.1.0.0/16", 3));
    std::vector<uint8_t> buf = bytesOf(a);
    const auto second = bytesOf(b);
    buf.insert(buf.end(), second.begin(), second.end());
    buf.insert(buf.end(), second.begin(), second.end());
    // The header of the third message survives and still claims the full length, which is now 8
    // bytes more than what is left.
    buf.resize(buf.size() - 8);  // the third is cut short

    std::vector<int> seen;
    netlink::ForEachMessage(buf.data(), buf.size(), [&](const nlmsghdr& h) {
        // The result is dereferenced unchecked, so a visited message that does not parse would
        // break the test here.
        seen.push_back(netlink::ParseRoute(h)->oif);
    });
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));

    uint32_t zero = 0;  // a zero length must not loop forever
    // nlmsg_len is the first field of the header, so four zero bytes at the start clear it.
    std::memcpy(buf.data(), &zero, 4);
    seen.clear();
    netlink::ForEachMessage(buf.data(), buf.size(), [&](const nlmsghdr&) { seen.push_back(0); });
    EXPECT_TRUE(seen.empty());
}

TEST(Message, RefusesWhatDoesNotFit) {
    netlink::Message m(RTM_NEWROUTE, 0);
    const std::array<uint8_t, 64> blob{};
    // Each attribute takes 4 + 64 = 68 bytes. After the 16-byte header three of them reach 220,
    // and a fourth would need 288, past the 256 checked below.
    for (int i = 0; i < 5; ++i) m.PutAttr(RTA_DST, blob.data(), blob.size());
    EXPECT_TRUE(m.overflowed());
    EXPECT_LE(m.size(), 256u);
    // A refused attribute must not be counted in the header, so the length still describes the
    // bytes actually held.
    EXPECT_EQ(m.header()->nlmsg_len, m.size());
}

// --- DNS tools -----------------------------------------------------------------------------

// A folder of stand-in tools that log their arguments (and resolvconf its input), and a bus
// address where no systemd-resolved answers.
class DnsTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/pelix-dns-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The first folder does not exist, so the tool search has to carry on to the second one.
        env.searchPath = "/nonexistent:" + dir + "/bin";
        env.busAddress = "unix:path=" + dir + "/no-bus";
        env.limit = 2s;
        std::filesystem::create_directories(dir + "/bin");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void tool(const std::string& name, const std::string& body) {
        const auto path = dir + "/bin/" + name;
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before it is made executable and run. Writing the same name again replaces the
        // tool, which lets a test break it midway.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
    void loggingTool(const std::string& name) {
        // Standard input is read only for -a, the call that passes the server list.
        tool(name, "echo \"" + name + " $*\" >> " + dir + "/log\n" +
                       "if [ \"$1\" = -a ]; then cat >> " + dir + "/log; fi");
    }
    std::string log() {
        std::stringstream s;
        // If no tool has run there is no log file, and the result is an empty string.
        s << std::ifstream(dir + "/log").rdbuf();
        return s.str();
    }

    std::string dir;
    DnsEnvironment env;
    // The middle entry is a default-constructed, invalid address. It must be left out, so two
    // nameserver lines are expected from three entries.
    const std::vector<IPv4Address> servers{IPv4Address({1, 1, 1, 1}), IPv4Address(),
                                           IPv4Address({8, 8, 4, 4})};
};

TEST_F(DnsTest, WithoutResolvedUsesResolvconfAndRecordsItFirst) {
    // resolvconf checks that the record is there before it changes anything.
    const std::string state = dir + "/state";
    // If the record is missing at the time of the call, the script exits with 9 and Apply reports
    // an error. This is how the test proves that the record is written before the tool runs.
    tool("resolvconf", "grep -q '^dns resolvconf nrv7$' " + state + " || exit 9\n" +
                           "echo \"resolvconf $*\" >> " + dir + "/log\n" +
                           "if [ \"$1\" = -a ]; then cat >> " + dir + "/log; fi");
    // Declared before the LinkDns that holds a pointer to it, so it is destroyed after it.
    MachineState machine(state);
    LinkDns dns("nrv7", env, &machine);
    ASSERT_FALSE(dns.Apply(servers)) << log();
    ASSERT_FALSE(dns.Revert());
    ASSERT_FALSE(dns.Revert());  // a second undo does nothing
    EXPECT_EQ(log(),
              "resolvconf -a nrv7\n"
              "nameserver 1.1.1.1\n"
              "nameserver 8.8.4.4\n"
              "resolvconf -d nrv7\n");
    EXPECT_FALSE(std::filesystem::exists(state)) << "undone, so no longer recorded";
}

TEST_F(DnsTest, AFailedUndoStaysRecordedForTheNextStart) {
    loggingTool("resolvconf");
    const std::string state = dir + "/state";
    {
        MachineState machine(state);
        LinkDns dns("nrv7", env, &machine);
        ASSERT_FALSE(dns.Apply(servers));
        // The tool is swapped after Apply succeeded, so only the undo meets the failure. Its error
        // text must carry what the tool wrote to stderr.
        tool("resolvconf", "echo 'resolvconf: busy' >&2; exit 1");
        EXPECT_NE(dns.Revert().text().find("resolvconf: busy"), std::string::npos);
    }  // the run ends
    // A fresh MachineState on the same path stands for the next start and sees only what was left
    // in the file.
    EXPECT_EQ(MachineState(state).TakeLeftovers().entries,
              (std::map<std::string, std::string>{{"dns", "resolvconf nrv7"}}));
}

TEST_F(DnsTest, ReportsWhatCannotBeDone) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<IPv4Address> servers;
        std::string error;  // empty: success
        // Tells whether Revert is expected to fail. The broken tool is still in place, so an
        // attempted undo runs into the same trouble and returns an error, while no attempt returns
        // none.
        bool triedToUndo;
    };
    const Case cases[] = {
        {"no tool", [] {}, servers, "neither systemd-resolved nor resolvconf found", false},
        {"no valid server", [] {}, {IPv4Address()}, "", false},
        {"tool fails",
         [&] { tool("resolvconf", "echo 'resolvconf: signature mismatch' >&2; exit 3"); }, servers,
         "exit status 3: resolvconf: signature mismatch", true},
        {"tool hangs",
         [&] {
             // exec lets sleep take over the process of the shell, so there is one process to stop
             // and no child left behind by a stopped shell.
             tool("resolvconf", "exec sleep 30");
             // The shorter limit stays in env for any case placed after this one.
             env.limit = 200ms;
         },
         servers, "no answer within 200 ms", true},
    };
    for (const auto& c : cases) {
        // Clears the tool of the previous case, so that a case that prepares none really finds
        // none.
        std::filesystem::remove_all(dir + "/bin");
        std::filesystem::create_directories(dir + "/bin");
        // Has to run before LinkDns is built, because a case may change env as well as the tools.
        c.prepare();
        LinkDns dns("nrv7", env);
        const auto e = dns.Apply(c.servers);
        if (c.error.empty()) {
            EXPECT_FALSE(e) << c.what << ": " << e.text();
        } else {
            EXPECT_NE(e.text().find(c.error), std::string::npos) << c.what << ": " << e.text();
        }
        // What may have half-happened is undone; what never started leaves nothing to undo.
        EXPECT_EQ(bool(dns.Revert()), c.triedToUndo) << c.what;
    }
}

// Decode reports bad text through Tool::None and not through an error.
TEST(DnsRecord, ReadsBackWhatItWroteAndNothingElse) {
    using Record = LinkDns::Record;
    Record r;
    r.tool = Record::Tool::Resolved;
    r.ifName = "nrv0";
    r.quietedLinks = {{3, "eth0"}, {12, "wlp2s0"}};
    const Record back = Record::Decode(r.Encode());
    EXPECT_EQ(back.tool, Record::Tool::Resolved);
    EXPECT_EQ(back.ifName, "nrv0");
    ASSERT_EQ(back.quietedLinks.size(), 2u);
    EXPECT_EQ(back.quietedLinks[1].index, 12);
    EXPECT_EQ(back.quietedLinks[1].name, "wlp2s0");
    EXPECT_EQ(back.Describe(),
              "DNS of nrv0 through systemd-resolved, names back to eth0 and wlp2s0");
    EXPECT_EQ(Record::Decode("resolvconf tun0").Describe(), "DNS of tun0 through resolvconf");

    // The bad records cover missing parts, an unknown tool word, and links whose index is absent,
    // zero, negative, followed by letters or too large for an int. The long name has 21
    // characters, while Linux allows 15, and a colon is refused in the adapter name because it
    // separates index from name.
    for (const char* bad :
         {"", "resolved", "resolvectl nrv0", "resolved nrv0 eth0", "resolved nrv0 0:eth0",
          "resolved nrv0 -3:eth0", "resolved nrv0 3x:eth0",
          "resolved nrv0 3:", "resolved nrv0 99999999999:eth0",
          "resolved nrv0 3:averyveryverylongname", "resolved a:b"})
        EXPECT_EQ(Record::Decode(bad).tool, Record::Tool::None) << bad;
}

// --- Callback lists ------------------------------------------------------------------------

TEST(CallbackList, RemoveWaitsForACallInProgress) {
    CallbackList<int> list;
    std::atomic<bool> entered{false}, release{false}, finished{false};
    // The callback holds its call open until release is set, and sets finished as its last step.
    // If Remove returned early, finished would still be false when the remover reads it.
    const int handle = list.Add([&](int) {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    std::thread caller([&] { list.Call(1); });
    while (!entered) std::this_thread::yield();

    std::atomic<bool> finishedWhenRemoved{false};
    std::thread remover([&] {
        list.Remove(handle);
        finishedWhenRemoved = finished.load();
    });
    // If the remover is slower than this, the test still passes but no longer exercises the
    // waiting.
    std::this_thread::sleep_for(20ms);  // let the remover reach Remove before the call ends
    // Must come before the joins: the callback spins until this is set and the remover waits for
    // the callback, so joining first would hang.
    release = true;
    remover.join();
    caller.join();
    EXPECT_TRUE(finishedWhenRemoved);
}

// Remove normally waits for a running call, so from inside the callback it would wait for itself.
// It has to return at once there and still prevent the second call.
TEST(CallbackList, ACallbackMayRemoveItself) {
    CallbackList<> list;
    int calls = 0;
    int handle = 0;
    // The handle is known only after Add returns, so the lambda captures the variable by reference
    // and reads it when called.
    handle = list.Add([&] {
        ++calls;
        list.Remove(handle);
    });
    list.Call();
    list.Call();
    EXPECT_EQ(calls, 1);
}

// --- Interfaces and adapter names ----------------------------------------------------------

TEST(SystemInterfaceFinder, FindsLoopbackByIndexAndRefusesUnknownIndexes) {
    SystemInterfaceFinder finder;
    auto all = finder.Interfaces();
    ASSERT_TRUE(all.ok()) << all.error.text();
    auto lo = std::find_if(all.value.begin(), all.value.end(),
                           [](const auto& i) { return i.Name == "lo"; });
    // Stops the test before the iterator is used, since dereferencing the end would be undefined.
    ASSERT_NE(lo, all.value.end());
    auto byIndex = finder.ByIndex(lo->Index);
    ASSERT_TRUE(byIndex.ok());
    EXPECT_EQ(byIndex.value.Name, "lo");
    // Assumes that no interface on the test machine has this index.
    EXPECT_FALSE(finder.ByIndex(999999).ok());
}

TEST(CreateTunDevice, RefusesNamesTheKernelWouldChangeOrReject) {
    // The kernel treats "%d" as a pattern and fills in a number, so the device would get another
    // name than the one asked for. The long name exceeds 15 characters, and slashes and spaces are
    // not allowed in interface names.
    for (const char* name : {"", "averyveryverylongname", "nrv%d", "a/b", "a b"}) {
        TunOptions options;
        options.name = name;
        auto dev = CreateTunDevice(options);
        EXPECT_FALSE(dev.ok()) << name;
        // The text matters as well as the failure: without rights, creating a device would fail
        // anyway, and only this message shows that the name was the reason.
        EXPECT_NE(dev.error.text().find("invalid adapter name"), std::string::npos)
            << dev.error.text();
    }
}

}  // namespace
}  // namespace pelix
