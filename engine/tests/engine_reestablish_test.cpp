// Re-establishing the tunnel at once: asked for by the host (after a resume from sleep), and by
// the engine itself when the default interface moves. The reconnection's own delay is an hour
// here, so only the immediate path can bring the tunnel back within a test.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "platform/callback_list.h"
#include "support/fake_tun.h"
#include "support/scripted_server.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;
using test::FakeTun;
using test::ScriptedServer;
using test::SharedTun;

class NoInterfaces : public InterfaceFinder {
  public:
    Result<std::vector<NetworkInterface>> Interfaces() override {
        return std::vector<NetworkInterface>{{1, "lo", 65536, ""}};
    }
};

class QuietNetworkMonitor : public NetworkMonitor {
  public:
    Error Start() override { return {}; }
    Error Close() override { return {}; }
    int RegisterCallback(Callback) override { return 1; }
    void UnregisterCallback(int) override {}
};

// A default-interface monitor the test moves by hand, as the system's would on a route change.
class MovableInterfaceMonitor : public DefaultInterfaceMonitor {
  public:
    explicit MovableInterfaceMonitor(std::optional<NetworkInterface> initial)
        : current_(std::move(initial)) {}
    Error Start() override { return {}; }
    // The engine deletes its monitor once Close returns, maybe while the test's move is still
    // in the callbacks (a system monitor's Close waits for its thread the same way).
    Error Close() override {
        std::lock_guard moving(moving_);
        return {};
    }
    void RegisterMyInterface(const std::string&) override {}
    std::string MyInterface() const override { return {}; }
    int RegisterCallback(Callback cb) override { return callbacks_.Add(std::move(cb)); }
    void UnregisterCallback(int handle) override { callbacks_.Remove(handle); }
    std::optional<NetworkInterface> DefaultInterface() const override {
        std::lock_guard lock(mu_);
        return current_;
    }
    void MoveTo(std::optional<NetworkInterface> now) {
        std::lock_guard moving(moving_);
        {
            std::lock_guard lock(mu_);
            current_ = now;
        }
        callbacks_.Call(now, 0);
    }

  private:
    std::mutex moving_;  // held by a move from its start to its last callback's return
    mutable std::mutex mu_;
    std::optional<NetworkInterface> current_;
    CallbackList<const std::optional<NetworkInterface>&, int> callbacks_;
};

const NetworkInterface kWired{2, "eth0", 1500, ""};
const NetworkInterface kWireless{3, "wlan0", 1500, ""};

class EngineReestablish : public testing::Test {
  protected:
    EngineReestablish() {
        EngineDeps deps;
        deps.tunnelTiming.authWait = 300ms;
        deps.tunnelTiming.heartbeatPeriod = 50ms;
        deps.firstReconnectDelay = 1h;
        deps.maxReconnectDelay = 1h;
        deps.newInterfaceFinder = [] { return std::make_unique<NoInterfaces>(); };
        deps.newDesktopMonitors = [this](InterfaceFinder&) {
            DesktopMonitors m;
            m.network = std::make_unique<QuietNetworkMonitor>();
            auto monitor = std::make_unique<MovableInterfaceMonitor>(kWired);
            std::lock_guard lock(mu_);
            monitor_ = monitor.get();
            m.defaultInterface = std::move(monitor);
            return m;
        };
        deps.createTun = [this](const TunOptions& o) -> Result<std::unique_ptr<TunDevice>> {
            auto tun = std::make_shared<FakeTun>(o);
            std::lock_guard lock(mu_);
            devices_.push_back(tun);
            return std::unique_ptr<TunDevice>(std::make_unique<SharedTun>(tun));
        };
        engine = std::make_unique<Engine>(CancelToken(), "", "0.0.0.0:0", server.Address(),
                                          log::Logger(), std::move(deps));
    }

    void connect() {
        ASSERT_FALSE(engine->Login("abc", "secret", 1400));
        ASSERT_FALSE(engine->Start());
    }

    // The monitor of the current login.
    MovableInterfaceMonitor& monitor() {
        std::lock_guard lock(mu_);
        return *monitor_;
    }
    size_t deviceCount() {
        std::lock_guard lock(mu_);
        return devices_.size();
    }

    // Up again on a fresh login and a fresh adapter, the old adapter closed.
    bool backOnNewAdapter(size_t devicesBefore) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            if (engine->GetState() == StateRunning && deviceCount() > devicesBefore) break;
            std::this_thread::sleep_for(5ms);
        }
        std::lock_guard lock(mu_);
        return engine->GetState() == StateRunning && devices_.size() == devicesBefore + 1 &&
               devices_[devicesBefore - 1]->Closed() && !devices_.back()->Closed();
    }

    bool waitForState(int32_t s) {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (engine->GetState() != s && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        return engine->GetState() == s;
    }

    ScriptedServer server;
    std::mutex mu_;
    MovableInterfaceMonitor* monitor_ = nullptr;
    std::vector<std::shared_ptr<FakeTun>> devices_;
    std::unique_ptr<Engine> engine;
};

TEST_F(EngineReestablish, RunningTunnelLogsInAgainAtOnce) {
    connect();
    ASSERT_FALSE(engine->Reestablish());
    EXPECT_TRUE(backOnNewAdapter(1));
    EXPECT_EQ(server.CountOf(MsgType::Open), 2);
}

TEST_F(EngineReestablish, EndsTheWaitOfAReconnectionUnderWay) {
    connect();
    // The tunnel dies while the server refuses logins: the loop waits its hour.
    server.loginAnswer = ScriptedServer::LoginAnswer::Reject;
    server.Send(server.ClosePacket(true));
    ASSERT_TRUE(waitForState(StateLoggedOut));

    server.loginAnswer = ScriptedServer::LoginAnswer::Accept;
    ASSERT_FALSE(engine->Reestablish());
    EXPECT_TRUE(backOnNewAdapter(1));
}

TEST_F(EngineReestablish, RefusedWithoutARunningTunnel) {
    const std::string refused = "no tunnel to re-establish";
    EXPECT_EQ(engine->Reestablish().text(), refused);
    // Logged in, adapter not yet opened: the caller's own start is due.
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    EXPECT_EQ(engine->Reestablish().text(), refused);
    ASSERT_FALSE(engine->Start());
    ASSERT_FALSE(engine->Logout());
    EXPECT_EQ(engine->Reestablish().text(), refused);

    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(engine->GetState(), StateLoggedOut);
    EXPECT_EQ(server.CountOf(MsgType::Open), 1) << "a refused request logged in";
}

TEST_F(EngineReestablish, FollowsTheDefaultInterface) {
    struct Case {
        const char* what;
        std::vector<std::optional<NetworkInterface>> moves;
        bool reestablished;
    };
    const NetworkInterface ownAdapter{9, "tun0", 1400, ""};
    const Case cases[] = {
        {"to another network", {kWireless}, true},
        {"the same network again", {kWired}, false},
        {"to our own adapter and back", {ownAdapter, kWired}, false},
        {"every network lost", {std::nullopt}, false},
        {"lost, then back", {std::nullopt, kWired}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        connect();
        const size_t before = deviceCount();
        const int opens = server.CountOf(MsgType::Open);
        for (const auto& to : c.moves) monitor().MoveTo(to);
        if (c.reestablished) {
            EXPECT_TRUE(backOnNewAdapter(before));
        } else {
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(engine->GetState(), StateRunning);
            EXPECT_EQ(server.CountOf(MsgType::Open), opens);
        }
        ASSERT_FALSE(engine->Logout());
    }
}

TEST_F(EngineReestablish, MoveBeforeTheAdapterOpensIsTheCallersStart) {
    ASSERT_FALSE(engine->Login("abc", "secret", 1400));
    monitor().MoveTo(kWireless);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(engine->GetState(), StateLoggedIn);
    ASSERT_FALSE(engine->Start());
    EXPECT_EQ(server.CountOf(MsgType::Open), 1);
}

}  // namespace
}  // namespace pelix
