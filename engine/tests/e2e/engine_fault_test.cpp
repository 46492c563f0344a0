// The engine on a real adapter when the world around it breaks: the server dies and comes back,
// the path to the server disappears and returns, the adapter is deleted from outside. Each
// time the engine must notice, say so, and bring the tunnel back by itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine_fixture.h"
#include "log/factory.h"
#include "log/logger.h"
#include "support/log_capture.h"

namespace pelix::e2e {
namespace {

using test::LogCapture;

// CPU time this process has used so far (user + system), from /proc.
std::chrono::duration<double> processCpuTime() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) rest >> field;  // state .. cmajflt
    long utime = 0, stime = 0;
    rest >> utime >> stime;
    return std::chrono::duration<double>(static_cast<double>(utime + stime) /
                                         static_cast<double>(sysconf(_SC_CLK_TCK)));
}

// The share of one core the process used while it slept for `window`.
double busyShareOver(std::chrono::milliseconds window) {
    const auto cpu0 = processCpuTime();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const auto cpu = processCpuTime() - cpu0;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall0;
    return cpu / wall;
}

// The client namespace's link to the server namespace ("vc-<id>").
std::string linkToServer() {
    const std::string out = run({"ip", "-o", "link", "show", "type", "veth"});
    const size_t colon = out.find(": ");
    if (colon == std::string::npos) return {};
    const size_t end = out.find_first_of("@:", colon + 2);
    return out.substr(colon + 2, end - colon - 2);
}

bool sh(const std::vector<std::string>& argv) {
    int code = -1;
    const std::string out = run(argv, &code);
    if (code != 0) ADD_FAILURE() << testing::PrintToString(argv) << ": " << out;
    return code == 0;
}

class EngineFault : public EngineE2E {
  protected:
    void connectLogged(ServerProcess& server, EngineDeps deps = quickDeps()) {
        engine = makeEngine(server.address(), "0.0.0.0:0", std::move(deps),
                            LogCapture::engineLogger(logs));
        ASSERT_FALSE(engine->Login("alice", kAlicePassword, 1400));
        ASSERT_FALSE(engine->Start());
        ASSERT_TRUE(waitForTunnel());
        ASSERT_TRUE(ping());
    }

    // Until the engine has left the running state (it noticed the tunnel is dead).
    bool waitForNotice(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (engine->GetState() == StateRunning && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        return engine->GetState() != StateRunning;
    }

    std::shared_ptr<LogCapture> logs = std::make_shared<LogCapture>();
};

TEST_F(EngineFault, ServerKilledWhileRunningIsReconnectedWhenItReturns) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    connectLogged(*server);
    const std::string address = server->address();

    // No goodbye: only the silence tells the engine.
    ASSERT_FALSE(server->signal(SIGKILL));
    server->stop();
    server.reset();
    ASSERT_TRUE(waitForNotice());
    EXPECT_NE(logs->text().find("Tunnel disconnectedreasondata timeout"), std::string::npos)
        << logs->text();
    // Attempts against the dead address fail and keep failing, without giving up.
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(engine->GetState(), StateRunning);
    EXPECT_NE(logs->text().find("Reconnect login failed"), std::string::npos) << logs->text();

    server = startServer({"--tun", "pxs0", "--listen", address});
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitForTunnel());
    EXPECT_TRUE(ping());
    EXPECT_NE(logs->text().find("reconnect succeeded"), std::string::npos) << logs->text();
}

TEST_F(EngineFault, PathToTheServerRemovedAndRestored) {
    struct Case {
        const char* name;
        // {} stands for the link to the server.
        std::vector<std::vector<std::string>> remove, restore;
    };
    const Case cases[] = {
        {"the network's route and ours deleted, the network's route added back",
         {{"ip", "route", "del", "10.99.0.0/24", "dev", {}},
          {"ip", "route", "del", "10.99.0.1/32", "proto", "157"}},
         {{"ip", "route", "add", "10.99.0.0/24", "dev", {}, "proto", "kernel", "scope", "link",
           "src", "10.99.0.2"}}},
        // The system takes every IPv4 route through a link that goes down, ours too.
        {"the link down and up again",
         {{"ip", "link", "set", {}, "down"}},
         {{"ip", "link", "set", {}, "up"}}},
    };
    const std::string link = linkToServer();
    ASSERT_FALSE(link.empty());
    const auto withLink = [&](std::vector<std::string> argv) {
        for (auto& a : argv)
            if (a.empty()) a = link;
        return argv;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = startServer({"--tun", "pxs0"});
        ASSERT_TRUE(server);
        connectLogged(*server);
        ASSERT_NE(ownRoutes("-4").find("10.99.0.1 dev " + link), std::string::npos)
            << ownRoutes("-4");

        for (const auto& argv : c.remove) ASSERT_TRUE(sh(withLink(argv)));
        ASSERT_TRUE(waitForNotice());
        std::this_thread::sleep_for(1s);  // attempts while the server is out of reach
        EXPECT_NE(engine->GetState(), StateRunning);
        for (const auto& argv : c.restore) ASSERT_TRUE(sh(withLink(argv)));

        ASSERT_TRUE(waitForTunnel());
        EXPECT_TRUE(ping());
        // The rebuilt tunnel keeps the server outside it again.
        EXPECT_NE(ownRoutes("-4").find("10.99.0.1 dev " + link), std::string::npos)
            << ownRoutes("-4");
        ASSERT_FALSE(engine->Logout());
        EXPECT_EQ(ownRoutes("-4"), "");
        server->stop();
    }
}

TEST_F(EngineFault, AdapterDeletedFromOutsideIsNoticedReportedAndRebuilt) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    // A reconnection that waits long enough to watch the engine between notice and rebuild.
    EngineDeps deps = quickDeps();
    deps.firstReconnectDelay = 3s;
    connectLogged(*server, std::move(deps));
    const std::string name = engine->Config().InterfaceName;

    const double idle = busyShareOver(1s);
    ASSERT_TRUE(sh({"ip", "link", "del", "dev", name}));
    ASSERT_TRUE(waitForNotice(5s)) << "the engine still says running without its adapter";
    // Through 2 (the session ends) to 0, where the reconnection waits out its delay.
    EXPECT_TRUE(waitForState(StateLoggedOut, 2s)) << engine->GetState();
    const std::string log = logs->text();
    EXPECT_NE(log.find("Tunnel disconnectedreasonadapter lost: read " + name), std::string::npos)
        << log;
    // A thread retrying the dead device would take a large part of a core; waiting takes none.
    const double waiting = busyShareOver(1s);
    EXPECT_LT(waiting, idle + 0.2) << "idle " << idle << ", after the adapter went " << waiting;

    ASSERT_TRUE(waitForTunnel());
    EXPECT_TRUE(ping());
    EXPECT_NE(run({"ip", "-o", "-4", "addr", "show", "dev", name}).find("inet 10.8.0.2/32"),
              std::string::npos);
}

}  // namespace
}  // namespace pelix::e2e
