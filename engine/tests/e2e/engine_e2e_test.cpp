// The engine on a real TUN device in the client namespace, against pelix-server
// in the server namespace: login, adapter, traffic both ways, failures, cleanup.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <unistd.h>

#include <random>

#include "dir_entries.h"
#include "engine_fixture.h"
#include "netns_socket.h"

namespace pelix::e2e {
namespace {

using test::countEntries;

// A fixed local port for the client, so that GarbageFromTheServerAddressIsDropped knows where to
// aim its forged datagrams.
constexpr uint16_t kClientPort = 40000;

// Values given to the server as options must come back through ServerConfig() after a login,
// before any adapter exists. Login passes 1400 while the server is set to 1380, and 1380 is what
// the configuration must hold.
TEST_F(EngineE2E, LoginDecodesTheServerConfiguration) {
    auto server = startServer({"--dns", "10.8.0.53", "--dns", "9.9.9.9", "--gateway", "10.8.0.1",
                               "--mtu", "1380", "--encrypt", "2"});
    ASSERT_TRUE(server);
    engine = makeEngine(server->address());
    // An Error tests true when it holds a failure, so ASSERT_FALSE here and in the tests below
    // means the call succeeded.
    ASSERT_FALSE(engine->Login("alice", kAlicePassword, 1400));
    const auto conf = engine->ServerConfig();
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->VIP.toString(), "10.8.0.2");
    EXPECT_EQ(conf->MTU, 1380u);
    EXPECT_EQ(conf->Encrypt, 2u);
    EXPECT_EQ(conf->Gateway.toString(), "10.8.0.1");
    // Stops the test on a wrong size, because the next line indexes the list.
    ASSERT_EQ(conf->DNSServers.size(), 2u);
    EXPECT_EQ(conf->DNSServers[1].toString(), "9.9.9.9");
    EXPECT_EQ(engine->GetState(), StateLoggedIn);
}

// Covers a server that refuses and one that does not answer, on the same engine, so the first
// failure must leave it able to try again.
TEST_F(EngineE2E, LoginFailuresCarryTheCause) {
    auto server = startServer();
    ASSERT_TRUE(server);
    engine = makeEngine(server->address());
    const std::string wrong = engine->Login("alice", "not the password", 1400).text();
    // rfind() with position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(wrong.rfind("Login failed:", 0), 0u) << wrong;
    EXPECT_NE(wrong.find("invpass"), std::string::npos) << wrong;

    ASSERT_FALSE(server->toggleSilent());
    // Waits until the server has acted on the toggle; otherwise it might still answer the next
    // login and the timeout would not occur.
    ASSERT_TRUE(server->waitForLog("silent"));
    EXPECT_EQ(engine->Login("alice", kAlicePassword, 1400).text(),
              "Login failed:auth timeout: i/o timeout");
    EXPECT_EQ(engine->GetState(), StateLoggedOut);
}

TEST_F(EngineE2E, AdapterGetsAddressMtuAndRoutes) {
    auto server = startServer({"--tun", "pxs0", "--mtu", "1380"});
    ASSERT_TRUE(server);
    connect(*server);
    const std::string name = engine->Config().InterfaceName;
    EXPECT_NE(run({"ip", "-o", "-4", "addr", "show", "dev", name}).find("inet 10.8.0.2/32"),
              std::string::npos);
    EXPECT_NE(run({"ip", "-o", "link", "show", "dev", name}).find("mtu 1380"), std::string::npos);
    const std::string routes = run({"ip", "-4", "route", "show"});
    // The two /1 routes together cover all of IPv4, and each is narrower than a default route, so
    // they win without replacing it.
    EXPECT_NE(routes.find("0.0.0.0/1 dev " + name), std::string::npos) << routes;
    EXPECT_NE(routes.find("128.0.0.0/1 dev " + name), std::string::npos) << routes;
    EXPECT_NE(routes.find("10.99.0.1 dev vc-"), std::string::npos) << routes;
}

TEST_F(EngineE2E, PingAndTcpCrossTheTunnelMaskedOrPlain) {
    // Each round starts its own server and ends with a logout, so the second mode does not inherit
    // a session from the first.
    for (const char* encrypt : {"1", "0"}) {
        SCOPED_TRACE(std::string("encrypt ") + encrypt);
        auto server = startServer({"--tun", "pxs0", "--encrypt", encrypt});
        ASSERT_TRUE(server);
        connect(*server);
        EXPECT_TRUE(ping());

        // A TCP echo server behind the tunnel; 4 MiB must come back byte for byte.
        auto listener = SocketInNamespace(env_->serverNs, AF_INET, SOCK_STREAM);
        ASSERT_TRUE(listener.ok()) << listener.error.text();
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(5201);
        inet_pton(AF_INET, kServerTunAddress, &addr.sin_addr);
        // The second round binds the same address and port again, which a connection left over
        // from the first must not prevent.
        const int one = 1;
        setsockopt(listener.value, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ASSERT_EQ(bind(listener.value, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener.value, 1), 0);
        // Serves one connection and ends when the client shuts down its sending side. accept() has
        // to run beside the test, which connects further down.
        std::thread echo([fd = listener.value] {
            const int c = accept(fd, nullptr, nullptr);
            char buf[65536];
            ssize_t n;
            while ((n = read(c, buf, sizeof buf)) > 0) {
                // write() may take only part of the buffer, so the rest is offered again from
                // `off`.
                for (ssize_t off = 0; off < n;) off += write(c, buf + off, n - off);
            }
            close(c);
        });

        std::vector<uint8_t> data(4 << 20);
        // A fixed seed gives the same bytes on each run, and random content shows lost, repeated
        // or swapped pieces that a constant fill would hide.
        std::mt19937 rng(42);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // If the tunnel stalls, read() fails after 20 seconds and the comparison reports how much
        // came back, instead of the test hanging.
        const timeval limit{20, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The leading :: picks the system call over the fixture's own connect().
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Written from a second thread while this one reads. If one thread wrote all 4 MiB first,
        // the echo could fill the buffers in both directions and each side would wait for the
        // other.
        std::thread writer([&] {
            for (size_t off = 0; off < data.size();) {
                const ssize_t n =
                    write(s, data.data() + off, std::min<size_t>(65536, data.size() - off));
                if (n <= 0) break;
                off += n;
            }
            // Closes only the sending direction. The echo thread then reads 0 and closes its
            // socket, which in turn ends the read loop below.
            shutdown(s, SHUT_WR);
        });
        std::vector<uint8_t> back;
        back.reserve(data.size());
        uint8_t buf[65536];
        ssize_t n;
        while ((n = read(s, buf, sizeof buf)) > 0) back.insert(back.end(), buf, buf + n);
        writer.join();
        close(s);
        echo.join();
        close(listener.value);
        EXPECT_TRUE(back == data) << "got " << back.size() << " of " << data.size() << " bytes";

        // Done while the server still runs, so the next round starts from a clean logout.
        ASSERT_FALSE(engine->Logout());
        server->stop();
    }
}

TEST_F(EngineE2E, FragmentedRepliesArriveWholeAndCountersMatch) {
    // The loop value names the round: both split replies over 1000 bytes, and the second also
    // reverses the order of the fragments.
    for (const char* order : {"--fragment-over", "--fragment-reverse"}) {
        SCOPED_TRACE(order);
        std::vector<std::string> args = {"--tun", "pxs0", "--fragment-over", "1000"};
        if (std::string(order) == "--fragment-reverse") args.push_back(order);
        auto server = startServer(args);
        ASSERT_TRUE(server);
        connect(*server);
        // 1272 bytes of ICMP data: a 1300-byte reply, sent as two fragments. A pair
        // split by more than 100 ms (a busy machine) is dropped, as the protocol says.
        const uint64_t replies = pingReplies({"-s", "1272"});
        // More than zero rather than exactly three, because a late fragment costs the whole reply.
        EXPECT_GT(replies, 0u);
        const auto snap = engine->CurrentSession()->GetSnapshot();
        EXPECT_GE(snap.rxPackets, replies);
        EXPECT_GE(snap.rxBytes, replies * 1300u);  // reassembled packets count without a header
        // The requests count as sent even when their replies were dropped, so this floor does not
        // depend on `replies`.
        EXPECT_GE(snap.txPackets, 3u);
        ASSERT_FALSE(engine->Logout());
        server->stop();
    }
}

TEST_F(EngineE2E, CountersFollowUnfragmentedTraffic) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    connect(*server);
    const uint64_t replies = pingReplies({"-s", "100"});
    // Nothing is fragmented here, so all three replies are expected.
    EXPECT_EQ(replies, 3u);
    const auto snap = engine->CurrentSession()->GetSnapshot();
    // 128-byte echo replies, each behind the 8-byte tunnel header; the server's kernel may
    // send something of its own too, so the replies are a floor.
    EXPECT_GE(snap.rxPackets, replies);
    // 100 bytes of data, 8 of ICMP header and 20 of IP header make 128. With the tunnel header
    // that is 136 each, so three replies give at least 408.
    EXPECT_GE(snap.rxBytes, replies * (128u + 8u));
    // The kernel may add packets of its own (IPv6 neighbour discovery) on the way out.
    EXPECT_GE(snap.txPackets, 3u);
    EXPECT_GE(snap.txBytes, 3u * (128u + 8u));
}

// Loses the session in two ways, by silence and by a close from the server, and expects the engine
// to return by itself both times: no login is called after connect().
TEST_F(EngineE2E, ComesBackAfterSilenceAndAfterAnAuthenticClose) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    connect(*server);
    ASSERT_TRUE(ping());

    // Silence: "data timeout", then attempts that fail until the server answers again.
    ASSERT_FALSE(server->toggleSilent());
    ASSERT_TRUE(waitForState(StateLoggedOut));
    // Long enough for attempts at coming back to happen; none may succeed while the server is
    // silent.
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(engine->GetState(), StateRunning);
    // The same call toggles the silence off again.
    ASSERT_FALSE(server->toggleSilent());
    ASSERT_TRUE(waitForTunnel());
    EXPECT_TRUE(ping());

    // An authentic CLOSE: the same road back.
    ASSERT_FALSE(server->closeAllSessions());
    ASSERT_TRUE(server->waitForLog("close alice"));
    // The loss has to be seen first. Otherwise waitForTunnel() could be satisfied by the old
    // session before the engine noticed the close.
    ASSERT_TRUE(waitForState(StateLoggedOut, 5s));  // it waits 200 ms before logging in again
    ASSERT_TRUE(waitForTunnel());
    EXPECT_TRUE(ping());
}

TEST_F(EngineE2E, LogoutLeavesNothingBehind) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    // Taken with the server already started, so its pipe and thread are in both counts. The
    // descriptor that lists /proc/self/fd is itself an entry, but it is there both times and
    // cancels out.
    const size_t fdsBefore = countEntries("/proc/self/fd");
    const size_t threadsBefore = countEntries("/proc/self/task");
    std::string name;
    // Repeating the cycle also shows that a new engine can come up after the previous one was
    // taken down.
    for (int cycle = 0; cycle < 3; ++cycle) {
        connect(*server);
        name = engine->Config().InterfaceName;
        ASSERT_TRUE(ping());
        ASSERT_FALSE(engine->Logout());
        // Destroyed before the final counts, so what the engine object itself holds must be given
        // back too.
        engine.reset();
    }
    int code = 0;
    // ip fails for a device that does not exist, so a nonzero code is the wanted result.
    run({"ip", "link", "show", "dev", name}, &code);
    EXPECT_NE(code, 0) << "the adapter is still there";
    const std::string routes = run({"ip", "-4", "route", "show"});
    EXPECT_EQ(routes.find("0.0.0.0/1"), std::string::npos) << routes;
    EXPECT_EQ(routes.find("10.99.0.1 dev"), std::string::npos) << routes;
    EXPECT_EQ(countEntries("/proc/self/fd"), fdsBefore);
    EXPECT_EQ(countEntries("/proc/self/task"), threadsBefore);
}

// Sends 5000 malformed datagrams that seem to come from the server's own address and port, so a
// check of the sender alone would not stop them. The session must survive.
TEST_F(EngineE2E, GarbageFromTheServerAddressIsDropped) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    // Binds the client to the known port on any local address.
    connect(*server, "0.0.0.0:" + std::to_string(kClientPort));

    // Spoof the server's address and port from its own namespace.
    auto raw = SocketInNamespace(env_->serverNs, AF_INET, SOCK_RAW, IPPROTO_UDP);
    // On a raw UDP socket the kernel adds the IP header and the test supplies the UDP header,
    // which is what lets it claim the server's port. The socket belongs to the server's namespace,
    // so the source address fits as well.
    ASSERT_TRUE(raw.ok()) << raw.error.text();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, env_->clientIp.c_str(), &to.sin_addr);
    const uint8_t types[] = {17, 18, 20, 21, 22, 23, 24, 34, 0, 255};
    // Fixed seed: a failure can be repeated with the same datagrams.
    std::mt19937 rng(7);
    std::vector<uint8_t> datagram(sizeof(udphdr) + 1500);
    for (int i = 0; i < 5000; ++i) {
        // From 0 to 1499 bytes; an empty payload is sent too, as a bare UDP header.
        const size_t len = rng() % 1500;
        for (size_t j = 0; j < len; ++j) datagram[sizeof(udphdr) + j] = static_cast<uint8_t>(rng());
        // The first byte comes from the list, so the datagrams differ in kind and not only in
        // random content.
        if (len > 0) datagram[sizeof(udphdr)] = types[rng() % sizeof types];
        auto* udp = reinterpret_cast<udphdr*>(datagram.data());
        udp->source = htons(server->endpoint().port());
        udp->dest = htons(kClientPort);
        // The UDP length includes its own 8-byte header, so a payload of 100 gives 108.
        udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + len));
        // Zero means "no checksum" in UDP over IPv4. A wrong value would make the kernel drop the
        // datagram before the engine saw it.
        udp->check = 0;
        sendto(raw.value, datagram.data(), sizeof(udphdr) + len, 0,
               reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(raw.value);
    // The state alone could be stale, so the ping then shows that traffic still passes.
    EXPECT_EQ(engine->GetState(), StateRunning);
    EXPECT_TRUE(ping());
}

// One IPv6 ping: its exit code (0 once an answer came) and output.
RunResult ping6(const std::string& address) {
    RunResult r;
    r.output = run({"ping", "-6", "-n", "-c", "1", "-W", "2", address}, &r.exitCode);
    return r;
}

// The client namespace is dual-stack while the tunnel carries IPv4 only.
class DualStackE2E : public EngineE2E {
  protected:
    void SetUp() override {
        EngineE2E::SetUp();
        // A skip in the base SetUp() only returns from that function, so it is checked before env_
        // is used.
        if (!IsSkipped() && env_->serverIp6.empty()) GTEST_SKIP() << "no IPv6 in the namespaces";
    }

    // IPv6 beyond the client's own network is refused at once, not sent; link-local answers.
    void expectIPv6Refused() {
        // Asks the kernel for its routing decision without sending anything; an unreachable route
        // makes the command itself fail.
        int code = 0;
        const std::string route = run({"ip", "-6", "route", "get", env_->serverIp6}, &code);
        EXPECT_NE(code, 0) << route;
        EXPECT_NE(route.find("No route to host"), std::string::npos) << route;
        const auto far = ping6(env_->serverIp6);
        EXPECT_NE(far.exitCode, 0) << far.output;
        EXPECT_NE(far.output.find("No route to host"), std::string::npos) << far.output;
        // A link-local address matches the link's own fe80::/64 route, which is narrower than the
        // unreachable halves.
        const auto near = ping6(env_->serverLinkLocal);
        EXPECT_EQ(near.exitCode, 0) << near.output;
    }

    void expectNothingOfOursLeft() {
        // Looks at both families, then pings the address that was refused, to show that IPv6
        // really works again and not just that the routes are gone.
        EXPECT_EQ(ownRoutes("-6"), "");
        EXPECT_EQ(ownRoutes("-4"), "");
        const auto far = ping6(env_->serverIp6);
        EXPECT_EQ(far.exitCode, 0) << far.output;
    }
};

TEST_F(DualStackE2E, IPv6IsRefusedWhileUpToAnIPv4Server) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    // Without this baseline, namespaces with broken IPv6 would look like a working refusal.
    ASSERT_EQ(ping6(env_->serverIp6).exitCode, 0) << "IPv6 does not work without the tunnel";
    connect(*server);
    expectIPv6Refused();
    EXPECT_TRUE(ping());

    // Brought up again by the engine's own reconnection: one set of routes, still refusing.
    ASSERT_FALSE(server->closeAllSessions());
    ASSERT_TRUE(server->waitForLog("close alice"));
    // As in the reconnection test above, the loss must be seen before the return is awaited.
    ASSERT_TRUE(waitForState(StateLoggedOut, 5s));
    ASSERT_TRUE(waitForTunnel());
    const std::string refused = ownRoutes("-6");
    // The first and last match at the same place mean there is no second copy, such as a
    // reconnection adding its routes on top of old ones would leave. The 8000::/1 line does not
    // match this text.
    EXPECT_EQ(refused.find("unreachable ::/1"), refused.rfind("unreachable ::/1")) << refused;
    EXPECT_NE(refused.find("unreachable 8000::/1"), std::string::npos) << refused;
    expectIPv6Refused();

    // Stop() must remove the routes just as Logout() does, but Start() then brings them back
    // without another login.
    ASSERT_FALSE(engine->Stop());
    expectNothingOfOursLeft();
    ASSERT_FALSE(engine->Start());
    expectIPv6Refused();
    ASSERT_FALSE(engine->Logout());
    expectNothingOfOursLeft();
}

TEST_F(DualStackE2E, ServerOverIPv6CarriesIPv4AndStaysOutside) {
    // The brackets separate the IPv6 address from the port, and port 0 lets the system choose a
    // free one.
    auto server = startServer({"--tun", "pxs0", "--listen", "[" + env_->serverIp6 + "]:0"});
    ASSERT_TRUE(server);
    connect(*server);
    const std::string name = engine->Config().InterfaceName;
    EXPECT_NE(run({"ip", "-4", "route", "get", kServerTunAddress}).find("dev " + name),
              std::string::npos);
    // The counters may have moved since the tunnel came up, so the checks use the difference
    // between two snapshots.
    const auto before = engine->CurrentSession()->GetSnapshot();
    const int replies = pingReplies();
    EXPECT_GT(replies, 0);
    const auto after = engine->CurrentSession()->GetSnapshot();
    // Other packets may arrive in between, so the replies are a lower bound.
    EXPECT_GE(after.rxPackets - before.rxPackets, static_cast<uint64_t>(replies));
    EXPECT_GE(after.txPackets - before.txPackets, 3u);

    const std::string toServer = run({"ip", "-6", "route", "get", env_->serverIp6});
    // The engine refuses IPv6 in general, yet its own path to the server runs over IPv6. A host
    // route through the gateway on the vc- link is narrower than the unreachable halves and keeps
    // that path open.
    EXPECT_NE(toServer.find("via 2001:db8:99::1 dev vc-"), std::string::npos) << toServer;
    EXPECT_NE(ownRoutes("-6").find(env_->serverIp6 + " via 2001:db8:99::1"), std::string::npos)
        << ownRoutes("-6");
    // The exception for the server must not lift the refusal for everything else.
    EXPECT_NE(ownRoutes("-6").find("unreachable ::/1"), std::string::npos) << ownRoutes("-6");

    ASSERT_FALSE(engine->Logout());
    // Includes the route to the server, which must go along with the unreachable ones.
    expectNothingOfOursLeft();
}

}  // namespace
}  // namespace pelix::e2e
