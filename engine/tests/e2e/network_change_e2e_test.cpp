// The tunnel after the network under it changed: the default route moves to another link, or
// the server forgot the session while the machine slept. The inactivity limit is the real 30 s
// and the reconnection's own first delay an hour, so a tunnel back within the give-up limit came
// back through the immediate path alone.
//
// Besides with-netns.sh's pair (10.99.0.0/24), the client gets a second link to the server
// namespace (10.98.0.0/24); the server listens on 10.97.0.1, an address of its loopback that the
// client reaches only through its default route.

#include <unistd.h>

#include "engine_fixture.h"

namespace pelix::e2e {
namespace {

constexpr char kServerHome[] = "10.97.0.1";
constexpr auto kGiveUp = 15s;  // well under the 30 s a dead tunnel takes to notice

void must(const std::vector<std::string>& argv) {
    int code = -1;
    const std::string out = run(argv, &code);
    ASSERT_EQ(code, 0) << argv[0] << " " << argv[1] << ": " << out;
}

class NetworkChangeE2E : public EngineE2E {
  protected:
    void SetUp() override {
        EngineE2E::SetUp();
        if (IsSkipped()) return;
        const std::string firstRoute = run({"ip", "-4", "route", "get", env_->serverIp});
        const size_t dev = firstRoute.find(" dev ");
        ASSERT_NE(dev, std::string::npos) << firstRoute;
        firstLink_ = firstRoute.substr(dev + 5, firstRoute.find(' ', dev + 5) - dev - 5);
        const std::string id = std::to_string(getpid());
        secondLink_ = "vm-" + id;
        const std::string serverSide = "vn-" + id;
        const std::string& ns = env_->serverNs;
        must({"ip", "link", "add", secondLink_, "type", "veth", "peer", "name", serverSide, "netns",
              ns});
        must({"ip", "addr", "add", "10.98.0.2/24", "dev", secondLink_});
        must({"ip", "link", "set", secondLink_, "up"});
        must({"ip", "-n", ns, "addr", "add", "10.98.0.1/24", "dev", serverSide});
        must({"ip", "-n", ns, "link", "set", serverSide, "up"});
        must({"ip", "-n", ns, "addr", "add", std::string(kServerHome) + "/32", "dev", "lo"});
        must({"ip", "route", "add", "default", "via", env_->serverIp, "dev", firstLink_});
    }

    void TearDown() override {
        EngineE2E::TearDown();
        if (IsSkipped() || secondLink_.empty()) return;
        // The next case starts from with-netns.sh's namespaces as they were.
        run({"ip", "link", "del", secondLink_});
        run({"ip", "-n", env_->serverNs, "addr", "del", std::string(kServerHome) + "/32", "dev",
             "lo"});
        run({"ip", "link", "set", firstLink_, "up"});
        run({"ip", "route", "del", "default"});
    }

    std::unique_ptr<ServerProcess> startServerAt(const std::string& listen) {
        return startServer({"--tun", "pxs0", "--listen", listen});
    }

    // The real inactivity limit, and a reconnection that would wait an hour.
    void connectSlowly(const ServerProcess& server) {
        EngineDeps deps;
        deps.tunnelTiming.authWait = 2s;
        deps.firstReconnectDelay = 1h;
        deps.maxReconnectDelay = 1h;
        engine = makeEngine(server.address(), "0.0.0.0:0", std::move(deps));
        ASSERT_FALSE(engine->Login("alice", kAlicePassword, 1400));
        ASSERT_FALSE(engine->Start());
        ASSERT_TRUE(ping()) << "no traffic before the change";
    }

    // Up again with its routes, after a login the server's log shows; false when the give-up
    // limit passes first.
    bool backUpAfter(ServerProcess& server, const std::string& login) {
        const auto start = std::chrono::steady_clock::now();
        if (!server.waitForLog(login, kGiveUp)) return false;
        const auto left = kGiveUp - (std::chrono::steady_clock::now() - start);
        return waitForTunnel(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    }

    std::string firstLink_, secondLink_;
};

TEST_F(NetworkChangeE2E, DefaultRouteMovedToAnotherLink) {
    auto server = startServerAt(std::string(kServerHome) + ":0");
    ASSERT_TRUE(server);
    connectSlowly(*server);

    // The first link goes away, then the second one takes the default route.
    must({"ip", "link", "set", firstLink_, "down"});
    must({"ip", "route", "add", "default", "via", "10.98.0.1", "dev", secondLink_});

    ASSERT_TRUE(backUpAfter(*server, "login alice from 10.98.0.2")) << server->log();
    EXPECT_TRUE(ping());
    // The server's own route left the tunnel by the new link.
    const std::string toServer = run({"ip", "-4", "route", "get", kServerHome});
    EXPECT_NE(toServer.find("dev " + secondLink_), std::string::npos) << toServer;
}

TEST_F(NetworkChangeE2E, ServerForgotTheSessionDuringSleep) {
    auto server = startServerAt(std::string(kServerHome) + ":0");
    ASSERT_TRUE(server);
    connectSlowly(*server);
    // Asleep: the server restarts on the same address and knows nothing of the session.
    const std::string address = server->address();
    server->stop();
    server = startServerAt(address);
    ASSERT_TRUE(server);

    ASSERT_FALSE(engine->Reestablish());
    ASSERT_TRUE(backUpAfter(*server, "login alice from")) << server->log();
    EXPECT_TRUE(ping());
}

}  // namespace
}  // namespace pelix::e2e
