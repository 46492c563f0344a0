#pragma once

// The engine on a real adapter in the client namespace against pelix-server in the server
// namespace: the commands the tests run there, and a fixture that drives one engine.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "server_fixture.h"

namespace pelix::e2e {

inline constexpr char kServerTunAddress[] = "10.8.0.1";  // a host behind the server

inline std::string run(const std::vector<std::string>& argv, int* exitCode = nullptr) {
    auto r = RunCommand(argv, 30s);
    if (!r.ok()) {
        ADD_FAILURE() << r.error.text();
        return {};
    }
    if (exitCode) *exitCode = r.value.exitCode;
    return r.value.output;
}

// Pings the host behind the server three times; the number of replies.
inline int pingReplies(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"ping", "-n", "-q", "-c", "3", "-i", "0.2", "-W", "2"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(kServerTunAddress);
    const std::string out = run(argv);
    const size_t at = out.find(" received");
    if (at == std::string::npos) return 0;
    return std::stoi(out.substr(out.rfind(' ', at - 1) + 1));
}

inline bool ping(const std::vector<std::string>& extra = {}) {
    return pingReplies(extra) > 0;
}

// Short waits, so a dead tunnel is noticed and rebuilt within a second or two.
inline EngineDeps quickDeps() {
    EngineDeps deps;
    deps.tunnelTiming.authWait = 1s;
    deps.tunnelTiming.heartbeatPeriod = 200ms;
    deps.tunnelTiming.dataTimeIntval = 1;
    deps.firstReconnectDelay = 200ms;
    deps.maxReconnectDelay = 1s;
    return deps;
}

class EngineE2E : public ServerTest {
  protected:
    void TearDown() override {
        if (engine) engine->Logout();
        engine.reset();
    }

    std::unique_ptr<Engine> makeEngine(const std::string& serverAddr,
                                       const std::string& listen = "0.0.0.0:0",
                                       EngineDeps deps = quickDeps(), log::Logger logger = {}) {
        return std::make_unique<Engine>(CancelToken(), "", listen, serverAddr, std::move(logger),
                                        std::move(deps));
    }

    bool waitForState(int32_t s, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (engine->GetState() != s && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        return engine->GetState() == s;
    }

    // A reconnection reads 3 from the moment its Start begins, while the adapter is still being
    // opened: traffic passes once the adapter's routes are in place as well.
    bool waitForTunnel(std::chrono::milliseconds limit = 15s) {
        if (!waitForState(StateRunning, limit)) return false;
        const std::string name = engine->Config().InterfaceName;
        const auto routed = [&] {
            return run({"ip", "-4", "route", "show", "dev", name}).find("0.0.0.0/1") !=
                   std::string::npos;
        };
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!routed() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        return routed() && engine->GetState() == StateRunning;
    }

    // Logs alice in and opens the adapter.
    void connect(ServerProcess& server, const std::string& listen = "0.0.0.0:0") {
        engine = makeEngine(server.address(), listen);
        ASSERT_FALSE(engine->Login("alice", kAlicePassword, 1400));
        ASSERT_FALSE(engine->Start());
    }

    std::unique_ptr<Engine> engine;
};

// Our routes of one family ("-4" or "-6"), as `ip route` lists them.
inline std::string ownRoutes(const char* family) {
    return run({"ip", family, "route", "show", "proto", "157"});
}

}  // namespace pelix::e2e
