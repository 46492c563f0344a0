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
#include "platform/dns_linux.h"
#include "platform/kill_switch.h"
#include "platform/machine_state_linux.h"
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

// The desktop's monitors; the default-interface one watches the network one.
struct DesktopMonitors {
    std::unique_ptr<NetworkMonitor> network;
    std::unique_ptr<DefaultInterfaceMonitor> defaultInterface;
};
DesktopMonitors NewDesktopMonitors(InterfaceFinder& finder);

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
    // Empty: no desktop monitors at all.
    std::function<DesktopMonitors(InterfaceFinder&)> newDesktopMonitors = NewDesktopMonitors;
    // Host-fed platform services; with them the engine cannot open its own device.
    std::shared_ptr<PlatformInterface> platform;
    // The record of what the engine changes on the machine, read at the start to undo what a
    // crash left behind; empty: nothing is recorded.
    std::string machineStatePath = DefaultMachineStatePath();
    DnsEnvironment dns;
    // A null one: the system has no kill switch.
    std::function<std::unique_ptr<KillSwitch>()> newKillSwitch = NewSystemKillSwitch;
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
    // Brings a running tunnel up again at once through the reconnection, as after a dead tunnel
    // but without its first wait: after a resume from sleep the old session may be gone at the
    // server, and after a move to another network the server may not reach the old address.
    // While a reconnection waits between attempts, its wait ends now. Refused without either.
    Error Reestablish();
    int32_t GetState() const { return state.load(); }
    // On: while a tunnel is wanted but not up, traffic outside it except to the server is
    // blocked, from the server's lookup at login until the adapter runs, and through every
    // reconnection (which then keeps to the server's address looked up before). Off lifts a
    // block at once. Fails where the system has no kill switch.
    Error SetKillSwitch(bool on);

    const EngineConfig& Config() const { return config; }
    // The answer of the last successful login, kept after logout.
    std::optional<SrvConfig> ServerConfig() const;
    // Counters of the current login; null when logged out.
    std::shared_ptr<NetworkSession> CurrentSession() const;

  private:
    // Each of these runs with lifeMu_ held.
    Error login(const std::string& server, const std::string& user, const std::string& password,
                uint32_t mtu);
    Error start();
    Error stop();
    void teardown();
    // The monitors and the session's socket and threads; the session object stays for reuse.
    void closeLogin();
    Error initMonitors();
    void closeMonitors();
    TunOptions tunOptions(const SrvConfig& conf, const Endpoint& server) const;
    Result<std::shared_ptr<TunDevice>> openDesktopTun(TunOptions options);
    // At the start and before each login, before the engine changes anything: a process that
    // held the machine's changes may have died since the last look.
    void undoLeftovers();

    std::shared_ptr<UDPTunnel> session() const;
    void setSession(std::shared_ptr<UDPTunnel> t);
    std::shared_ptr<UDPTunnel> newSession();
    // Bumps the logout count, which ends every reconnection and silences older sessions.
    void endReconnection();

    // Each takes killSwitchMu_. Blocking does nothing while the switch is off.
    Error blockOutside(const Endpoint& server);
    void liftBlock();
    bool killSwitchOn();
    // With killSwitchMu_ held; nothing to do when not blocking.
    Error lift();

    // What a reconnection logs in with, and the logout count it belongs to.
    struct LoginArgs {
        std::string user;
        std::string password;
        uint32_t mtu = 0;
        uint64_t logouts = 0;
    };

    void onDisconnect(const Error& cause, const LoginArgs& args);
    // False when a loop already runs or the login's user logged out since.
    bool startReconnection(const LoginArgs& args, bool now);
    void reconnect(LoginArgs args);
    // One round: take the dead tunnel down, then attempt until one comes up or a logout.
    void reconnectOnce(const LoginArgs& args);
    // Ends the loop unless a round was asked for while this one ran.
    bool reconnectAgain(const LoginArgs& args);
    // Follows the default interface of the desktop monitors: a move to another network while
    // the tunnel runs re-establishes it.
    void watchDefaultInterface();

    // Declared so that what calls into or points at a member goes before it: the session
    // (whose threads call back) before the device, the device (which holds the monitors)
    // before the monitors, all of them before the logger and the locks.
    EngineConfig config;
    EngineDeps deps_;
    log::Logger logger;
    CancelToken ctx;  // the root: cancelled when the engine goes away

    mutable std::mutex mu;  // guards state checks and transitions, srvConf and loginCancel_
    std::atomic<int32_t> state{StateLoggedOut};
    std::optional<SrvConfig> srvConf;
    CancelToken loginCancel_;  // of the login in progress; a logout fires it
    std::optional<LoginArgs> lastLogin_;  // of the current login; cleared by a logout

    // Held for the whole of a Login, Start, Stop or Logout (and the reconnection's steps), so
    // the device, the monitors and the session change hands one operation at a time. A logout
    // first claims the state and cancels a login in progress, then waits here.
    std::mutex lifeMu_;
    mutable MachineState machineState_;  // thread-safe itself
    std::unique_ptr<InterfaceFinder> interfaceFinder;
    std::unique_ptr<NetworkMonitor> networkMonitor;
    std::unique_ptr<DefaultInterfaceMonitor> interfaceMonitor;
    std::shared_ptr<TunDevice> tunIf;
    mutable std::mutex sessionMu_;  // guards the `tunnel` pointer for readers of the counters
    std::shared_ptr<UDPTunnel> tunnel;

    std::mutex killSwitchMu_;  // guards the three below and the switch's calls
    std::unique_ptr<KillSwitch> killSwitch_;  // null: none on this system
    bool killSwitchOn_ = false;
    bool blocking_ = false;

    std::atomic<bool> reconnecting{false};
    // Every logout (and the engine's end) bumps it; a reconnection and a session's disconnect
    // report belong to the count they were made under.
    std::atomic<uint64_t> logouts_{0};
    std::mutex reconnectMu_;
    std::condition_variable reconnectCv_;
    bool hurry_ = false;  // guarded by reconnectMu_: the loop's next wait is skipped
    std::mutex reconnectThreadMu_;  // guards reconnectThread_, closing_, goAgain_, and sets reconnecting
    bool closing_ = false;
    bool goAgain_ = false;  // a disconnect or re-establish came while a loop ran
    std::thread reconnectThread_;
};

}  // namespace pelix
