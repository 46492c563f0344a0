/*
 * Runs Engine through login, start, stop, logout and reconnection against a scripted server, with
 * in-memory adapters in place of a system device. The fixture's createTun hook records the
 * adapters it opens, and tests compare the options, the closed flag and the written packets with
 * what the server sent. Reconnection opens adapters on the engine's own thread, so the device list
 * is shared under a mutex and the tests poll with time limits instead of expecting an immediate
 * change. A login must come before a start. The adapter-name and IPv6 tables stand outside the
 * fixture and build what they need for each case.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/adapter_name.h"
#include "support/fake_tun.h"
#include "support/log_capture.h"
#include "support/scripted_server.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;
using test::FakeTun;
using test::SharedTun;
using test::ScriptedServer;

// Answers with a fixed list of names, or with an error, so that the naming rule can be tested
// whatever interfaces the host has.
class ListedInterfaces : public InterfaceFinder {
  public:
    explicit ListedInterfaces(std::vector<std::string> names, bool fail = false)
        : names_(std::move(names)), fail_(fail) {}
    Result<std::vector<NetworkInterface>> Interfaces() override {
        if (fail_) return Error("netlink unavailable");
        std::vector<NetworkInterface> out;
        int index = 1;
        // Entries differ only in name and in index, which counts from 1 in list order.
        for (const auto& n : names_) out.push_back({index++, n, 1500, ""});
        return out;
    }

  private:
    std::vector<std::string> names_;
    bool fail_;
};

TEST(AdapterName, NextFreeNumberAfterTheLargest) {
    struct Case {
        std::string base;
        std::vector<std::string> existing;
        bool listFails;
        std::string expected;
    };
    // An empty base means "tun". The number is one above the largest in use, not the first gap:
    // tun0 and tun3 give tun4, not tun1. In the third row "tun", "tunx1", "tun-1" and "tun99999"
    // do not count, while "tun07" reads as 7 and gives tun8. When the list cannot be read, the
    // base is returned without a number.
    const Case cases[] = {
        {"", {"lo", "tun0", "tun3", "eth0"}, false, "tun4"},
        {"nerova", {"lo", "tun0"}, false, "nerova0"},
        {"", {"tun", "tunx1", "tun-1", "tun99999", "tun07"}, false, "tun8"},
        {"wg", {}, true, "wg"},
    };
    for (const auto& c : cases) {
        ListedInterfaces finder(c.existing, c.listFails);
        EXPECT_EQ(NextAdapterName(c.base, finder), c.expected);
    }
}

// An engine wired to the scripted server and an in-memory adapter.
class EngineTest : public testing::Test {
  protected:
    std::unique_ptr<Engine> makeEngine(const std::string& serverAddr,
                                       log::Logger logger = log::Logger()) {
        EngineDeps deps;
        // The waits and delays are cut to milliseconds so that refused logins, heartbeats and
        // several reconnection rounds fit into a short test.
        deps.tunnelTiming.authWait = 300ms;
        deps.tunnelTiming.heartbeatPeriod = 50ms;
        deps.firstReconnectDelay = 20ms;
        deps.maxReconnectDelay = 80ms;
        // With only "lo" listed and an empty base name passed below, the adapter comes out as
        // "tun0" on any host.
        deps.newInterfaceFinder = [] {
            return std::make_unique<ListedInterfaces>(std::vector<std::string>{"lo"});
        };
        deps.newDesktopMonitors = nullptr;
        // The hook captures the fixture, so the engine must be gone before the fixture's members
        // are. It reads createError and startError at each call, which lets a test change the
        // outcome between two starts.
        deps.createTun = [this](const TunOptions& o) -> Result<std::unique_ptr<TunDevice>> {
            if (createError) return *createError;
            auto tun = std::make_shared<FakeTun>(o);
            tun->startError = startError;
            size_t opened = 0;
            {
                // The lock ends before onCreate runs. That callback may block for seconds, and
                // lastDevice and deviceCount need the same mutex meanwhile.
                std::lock_guard lock(devicesMu);
                devices.push_back(tun);
                opened = devices.size();
            }
            if (onCreate) onCreate(opened);
            // The engine owns only this wrapper. The fixture keeps the shared device behind it, so
            // a test can still ask whether it was closed after the engine has let go of it.
            return std::unique_ptr<TunDevice>(std::make_unique<SharedTun>(tun));
        };
        return std::make_unique<Engine>(CancelToken(), "", "0.0.0.0:0", serverAddr,
                                        std::move(logger), std::move(deps));
    }

    std::shared_ptr<FakeTun> lastDevice() {
        std::lock_guard lock(devicesMu);
        return devices.empty() ? nullptr : devices.back();
    }
    size_t deviceCount() {
        std::lock_guard lock(devicesMu);
        return devices.size();
    }

    // Polls every 5 ms and looks once more after the limit, so a state reached during the last
    // sleep still counts. The state may already have moved on when this returns.
    bool waitForState(int32_t s, std::chrono::milliseconds limit = 3s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (engine->GetState() == s) return true;
            std::this_thread::sleep_for(5ms);
        }
        return engine->GetState() == s;
    }

    ScriptedServer server;
    std::optional<Error> createError;
    // A default Error means success, so adapters start normally unless a test sets this.
    Error startError;
    std::function<void(size_t opened)> onCreate;  // on the engine's thread, as each adapter opens
    std::mutex devicesMu;
    std::vector<std::shared_ptr<FakeTun>> devices;  // every adapter the engine opened
    // Must stay the last member. It is built after the server whose address it needs, and
    // destroyed first, while the server, the mutex and the device list that its threads use
    // through createTun still exist.
    std::unique_ptr<Engine> engine = makeEngine(server.Address());
};

// An Error converts to true when it holds a failure, so ASSERT_FALSE around a call means that the
// call succeeded. Refused calls must also leave the state as it was.
TEST_F(EngineTest, OperationsOutOfOrderAreRefused) {
    EXPECT_EQ(engine->Logout().text(), "engine is already logged out");
    EXPECT_EQ(engine->Start().text(), "Must be in LoggedIn state to connect tunnel");
    EXPECT_EQ(engine->Stop().text(), "engine is not in active connection state");
    EXPECT_EQ(engine->GetState(), StateLoggedOut);

    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    EXPECT_EQ(engine->Stop().text(), "engine is not in active connection state");
    ASSERT_FALSE(engine->Start());
    EXPECT_EQ(engine->Start().text(), "Must be in LoggedIn state to connect tunnel");
    EXPECT_EQ(engine->GetState(), StateRunning);
}

TEST_F(EngineTest, SecondLoginSendsNothing) {
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    // The repeated login reports success but adds no Open message, so the count stays at the one
    // from the first login.
    EXPECT_EQ(server.CountOf(MsgType::Open), 1);
    EXPECT_EQ(engine->GetState(), StateLoggedIn);
}

TEST_F(EngineTest, RejectedLoginCarriesServerText) {
    server.loginAnswer = ScriptedServer::LoginAnswer::Reject;
    EXPECT_EQ(engine->Login("abc", "wrong", 1400).text(), "Login failed:invpass");
    EXPECT_EQ(engine->GetState(), StateLoggedOut);
    EXPECT_FALSE(engine->ServerConfig().has_value());
}

TEST_F(EngineTest, FullCycleOpensAndReleasesTheAdapter) {
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    ASSERT_FALSE(engine->Start());
    const auto tun = lastDevice();
    ASSERT_NE(tun, nullptr);
    const TunOptions& o = tun->Options();
    EXPECT_EQ(o.name, "tun0");
    ASSERT_EQ(o.inet4Addresses.size(), 1u);
    EXPECT_EQ(o.inet4Addresses[0].toString(), "10.8.0.2/32");
    EXPECT_EQ(o.mtu, 1400u);
    EXPECT_TRUE(o.autoRoute);
    ASSERT_EQ(o.routes.size(), 1u);
    EXPECT_EQ(o.routes[0].toString(), "0.0.0.0/0");
    // The server's own address stays outside the default route. Otherwise the tunnel's datagrams
    // to the server would be routed back into the tunnel.
    ASSERT_EQ(o.excludedRoutes.size(), 1u);
    EXPECT_EQ(o.excludedRoutes[0].toString(), "127.0.0.1/32");

    ASSERT_FALSE(engine->Stop());
    EXPECT_TRUE(tun->Closed());
    EXPECT_EQ(engine->GetState(), StateLoggedIn);
    // A stop keeps the login, so a second start needs no new one. Logout is then called while
    // running and has to close the adapter by itself.
    ASSERT_FALSE(engine->Start());
    ASSERT_FALSE(engine->Logout());
    EXPECT_TRUE(lastDevice()->Closed());
    EXPECT_EQ(engine->GetState(), StateLoggedOut);
    // Logout drops the session but keeps the configuration received from the server.
    EXPECT_EQ(engine->CurrentSession(), nullptr);
    ASSERT_TRUE(engine->ServerConfig().has_value());
    EXPECT_EQ(engine->ServerConfig()->VIP.toString(), "10.8.0.2");

    // A new login after logout gets a fresh session with fresh counters.
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    ASSERT_NE(engine->CurrentSession(), nullptr);
    EXPECT_EQ(engine->CurrentSession()->GetSnapshot().rxBytes, 0u);
}

TEST_F(EngineTest, AdapterFailuresKeepTheLogin) {
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));

    // The hook returns this error before it records a device, so this failure leaves no adapter to
    // close.
    createError = Error("open /dev/net/tun: permission denied");
    EXPECT_EQ(engine->Start().text(), "create tun: open /dev/net/tun: permission denied");
    EXPECT_EQ(engine->GetState(), StateLoggedIn);

    createError.reset();
    // Here the adapter exists and only its start fails, so the engine has to close it before it
    // reports the error.
    startError = Error("no route to server");
    EXPECT_EQ(engine->Start().text(), "start tun: no route to server");
    EXPECT_TRUE(lastDevice()->Closed());
    EXPECT_EQ(engine->GetState(), StateLoggedIn);
}

// A server MTU above what the send path's buffers hold: the adapter gets the largest size the
// tunnel sends, so the system splits bigger packets rather than the engine dropping them unseen;
// bigger packets from the server still reach the adapter.
TEST_F(EngineTest, ServerMtuAboveTheSendBuffers) {
    server.mtu = 4000;
    server.encrypt = 0;
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    ASSERT_FALSE(engine->Start());
    const auto tun = lastDevice();
    ASSERT_NE(tun, nullptr);
    // The server offers 4000 and the login passes 1400, yet the adapter gets neither: the limit of
    // the send path decides.
    EXPECT_EQ(tun->Options().mtu, kMaxTunnelPacket);

    const std::vector<uint8_t> big(3000, 0x45);
    server.Send(server.DataPacket(big));
    const auto written = tun->WaitWritten(1);
    ASSERT_EQ(written.size(), 1u) << "a packet of the server's MTU was dropped";
    EXPECT_EQ(written[0], big);
}

std::vector<std::string> texts(const std::vector<IPPrefix>& prefixes) {
    std::vector<std::string> out;
    for (const auto& p : prefixes) out.push_back(p.toString());
    return out;
}

// The tunnel carries IPv4 only, so IPv4 goes into it and IPv6 is refused whichever family
// reaches the server; only the route kept outside for the server follows the server's family.
TEST(EngineIPv6, RoutesFollowTheTunnelAndTheExclusionFollowsTheServer) {
    struct Case {
        const char* server;
        bool ipv6;
        std::string addressFor;  // empty: the scripted server's own address
        std::vector<std::string> excluded;
    };
    const Case cases[] = {
        {"IPv4", false, "", {"127.0.0.1/32"}},
        {"IPv6", true, "", {"::1/128"}},
        {"IPv4 written as IPv4-mapped IPv6", false, "[::ffff:127.0.0.1]", {"127.0.0.1/32"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        ScriptedServer server(c.ipv6);
        std::string address = server.Address();
        if (!c.addressFor.empty()) address = c.addressFor + address.substr(address.rfind(':'));
        TunOptions seen;
        EngineDeps deps;
        deps.newDesktopMonitors = nullptr;
        // Captures by reference, so `seen` has to be declared before the engine, which may call
        // this for as long as it lives.
        deps.createTun = [&](const TunOptions& o) -> Result<std::unique_ptr<TunDevice>> {
            seen = o;
            return std::unique_ptr<TunDevice>(std::make_unique<FakeTun>(o));
        };
        Engine engine(CancelToken(), "nerova", "0.0.0.0:0", address, log::Logger(), deps);
        ASSERT_FALSE(engine.Login("abc", "secret", 1400));
        ASSERT_FALSE(engine.Start());
        EXPECT_EQ(texts(seen.inet4Addresses), std::vector<std::string>{"10.8.0.2/32"});
        EXPECT_EQ(texts(seen.routes), std::vector<std::string>{"0.0.0.0/0"});
        EXPECT_EQ(texts(seen.refusedRoutes), std::vector<std::string>{"::/0"});
        EXPECT_EQ(texts(seen.excludedRoutes), c.excluded);
        EXPECT_FALSE(engine.Logout());
    }
}

TEST_F(EngineTest, ReconnectsAfterServerCloseAndRestartsTheAdapter) {
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    ASSERT_FALSE(engine->Start());
    const auto first = lastDevice();

    server.Send(server.ClosePacket(true));
    // Wait for the second Open before looking at the state. Until the engine reacts to the close,
    // the state still reads as running from the first start, and the wait below would end at once.
    ASSERT_FALSE(server.WaitFor(MsgType::Open, 2).empty());
    ASSERT_TRUE(waitForState(StateRunning));
    // 3 is published as the new adapter starts to open: wait for the adapter itself.
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (deviceCount() < 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(first->Closed());
    EXPECT_EQ(deviceCount(), 2u);
    EXPECT_FALSE(lastDevice()->Closed());
}

// The new session can hear the server's close while the reconnection that made it is still
// opening the adapter: that close must start another round, not vanish because a round runs.
TEST_F(EngineTest, CloseHeardWhileAReconnectionOpensTheAdapterIsActedOn) {
    auto logs = std::make_shared<test::LogCapture>();
    // Replaces the fixture's engine, which has not logged in yet, with one whose log lines can be
    // counted.
    engine = makeEngine(server.Address(), test::LogCapture::engineLogger(logs));
    // Copies only: a failed assertion leaves the engine, and this hook, to the fixture.
    onCreate = [this, logs](size_t opened) {
        // The first adapter belongs to Start and the second to the first reconnection. Only the
        // second is held up, so the round that follows can finish.
        if (opened != 2) return;
        server.Send(server.ClosePacket(true));
        const auto end = std::chrono::steady_clock::now() + 3s;
        // Holds the reconnection inside the adapter's opening until the log shows the second
        // disconnection. Without this the close might be heard only after the round had ended, and
        // the case would not be tested.
        while (logs->count("Tunnel disconnected") < 2 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
    };
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    ASSERT_FALSE(engine->Start());

    server.Send(server.ClosePacket(true));
    // The Opens are one from Login, one from the first reconnection and a third from the round
    // that the second close must start.
    ASSERT_FALSE(server.WaitFor(MsgType::Open, 3).empty()) << logs->text();
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (deviceCount() < 3 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(deviceCount(), 3u) << logs->text();
    EXPECT_TRUE(waitForState(StateRunning));
    EXPECT_FALSE(lastDevice()->Closed());
    EXPECT_FALSE(engine->Logout());
}

TEST_F(EngineTest, ReconnectKeepsTryingUntilLogout) {
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    ASSERT_FALSE(engine->Start());
    // Set before the close is sent, so that no reconnection attempt can still be accepted.
    server.loginAnswer = ScriptedServer::LoginAnswer::Reject;
    server.Send(server.ClosePacket(true));

    // Delays 20, 40, 80, 80 ms: several attempts, each refused.
    server.WaitFor(MsgType::Open, 4);
    // The first login and three refused attempts make four. More may have arrived by now, hence
    // "at least".
    EXPECT_GE(server.CountOf(MsgType::Open), 4);
    EXPECT_NE(engine->GetState(), StateRunning);

    // The loop may be between attempts or inside one; either way logout ends it.
    waitForState(StateLoggedOut);
    // The result is ignored: between attempts the engine can already be logged out and refuse the
    // call, but the call must end the loop all the same.
    engine->Logout();
    EXPECT_TRUE(waitForState(StateLoggedOut));
    const int opens = server.CountOf(MsgType::Open);
    // 300 ms is more than three times the longest delay of 80 ms, so a surviving loop would send
    // another Open in this time.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.CountOf(MsgType::Open), opens);
}

TEST_F(EngineTest, DestroyingALoggedInEngineReleasesEverything) {
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    ASSERT_FALSE(engine->Start());
    engine.reset();
    const int beats = server.CountOf(MsgType::EchoReq);
    // Four heartbeat periods of 50 ms, enough for a leftover thread to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.CountOf(MsgType::EchoReq), beats) << "a heartbeat thread outlived the engine";
}

}  // namespace
}  // namespace pelix
