#pragma once

// The engine's state machine: log in through one tunnel session, open the
// adapter, and take everything down again; reconnect by itself when the
// session reports that the tunnel died.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/cancel_token.h"
#include "common/error.h"
#include "common/srv_config.h"
#include "log/logger.h"
#include "pelix.h"
#include "platform/monitors.h"
#include "platform/network_interface.h"
#include "platform/platform_interface.h"
#include "platform/tun_device.h"
#include "tunnel/udp_tunnel.h"

namespace pelix {

// The state codes PELIXGetState hands to the client, which maps them to its own states.
enum EngineState : int32_t {
    StateLoggedOut = PELIX_STATE_LOGGED_OUT,
    StateLoggingIn = PELIX_STATE_LOGGING_IN,
    StateLoggedIn = PELIX_STATE_LOGGED_IN,  // authenticated, heartbeat running, no adapter
    StateRunning = PELIX_STATE_RUNNING,     // adapter open, packets forwarded
    StateStopping = PELIX_STATE_STOPPING,   // a logout in progress
};

struct EngineConfig {
    std::string InterfaceName;
    std::string ListenAddr;
    std::string ServerAddr;
};

// What the engine gets from its surroundings; tests replace parts of it.
struct EngineDeps {
    TunnelTiming tunnelTiming;
    std::chrono::milliseconds firstReconnectDelay{5'000};
    std::chrono::milliseconds maxReconnectDelay{60'000};
    std::function<std::unique_ptr<InterfaceFinder>()> newInterfaceFinder = [] {
        return std::make_unique<SystemInterfaceFinder>();
    };
    std::function<Result<std::unique_ptr<TunDevice>>(const TunOptions&)> createTun =
        CreateTunDevice;
    bool desktopMonitors = true;
    // Host-fed platform services; with them the engine cannot open its own device.
    std::shared_ptr<PlatformInterface> platform;
};

class Engine {
  public:
    Engine(CancelToken ctx, const std::string& name, std::string listenAddr, std::string serverAddr,
           log::Logger logger, EngineDeps deps = {});
    // Logs out first, so no socket, adapter, route or thread outlives the engine.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Error Login(const std::string& user, const std::string& password, uint32_t mtu);
    Error Start();
    Error Stop();
    Error Logout();
    int32_t GetState() const { return state.load(); }

    const EngineConfig& Config() const { return config; }
    // The answer of the last successful login, kept after logout.
    std::optional<SrvConfig> ServerConfig() const;
    // Counters of the current login; null when logged out.
    std::shared_ptr<NetworkSession> CurrentSession() const;

  private:
    std::shared_ptr<UDPTunnel> session() const;
    void setSession(std::shared_ptr<UDPTunnel> t);
    std::shared_ptr<UDPTunnel> newSession() const;

    Error initMonitors();
    void closeMonitors();
    TunOptions tunOptions(const SrvConfig& conf, const Endpoint& server) const;
    Result<std::shared_ptr<TunDevice>> openDesktopTun(TunOptions options);

    void onDisconnect(const Error& cause, const std::string& user, const std::string& password,
                      uint32_t mtu);
    void reconnect(std::string user, std::string password, uint32_t mtu);

    EngineConfig config;
    EngineDeps deps_;
    std::atomic<int32_t> state{StateLoggedOut};
    std::shared_ptr<TunDevice> tunIf;
    mutable std::mutex sessionMu_;  // guards the `tunnel` pointer for readers of the counters
    std::shared_ptr<UDPTunnel> tunnel;
    std::optional<SrvConfig> srvConf;
    std::unique_ptr<InterfaceFinder> interfaceFinder;
    std::unique_ptr<NetworkMonitor> networkMonitor;
    std::unique_ptr<DefaultInterfaceMonitor> interfaceMonitor;
    CancelToken ctx;
    log::Logger logger;
    mutable std::mutex mu;
    std::atomic<bool> reconnecting{false};

    // A logout ends any reconnection wait at once.
    std::atomic<uint64_t> logouts_{0};
    std::mutex reconnectMu_;
    std::condition_variable reconnectCv_;
    std::mutex reconnectThreadMu_;
    std::thread reconnectThread_;
};

}  // namespace pelix
