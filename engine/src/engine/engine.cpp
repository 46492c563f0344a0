#include "engine/engine.h"

#include "engine/adapter_name.h"

namespace pelix {

Engine::Engine(CancelToken ctx, const std::string& name, std::string listenAddr,
               std::string serverAddr, log::Logger logger, EngineDeps deps)
    : deps_(std::move(deps)), ctx(std::move(ctx)), logger(std::move(logger)) {
    auto finder = deps_.newInterfaceFinder();
    config.InterfaceName = NextAdapterName(name, *finder);
    config.ListenAddr = std::move(listenAddr);
    config.ServerAddr = std::move(serverAddr);
    setSession(newSession());
}

Engine::~Engine() {
    const int32_t s = state.load();
    if (s != StateLoggedOut && s != StateStopping) Logout();
    ++logouts_;
    reconnectCv_.notify_all();
    std::lock_guard lock(reconnectThreadMu_);
    if (reconnectThread_.joinable()) reconnectThread_.join();
}

std::shared_ptr<UDPTunnel> Engine::newSession() const {
    return std::make_shared<UDPTunnel>(logger, deps_.tunnelTiming);
}

std::shared_ptr<UDPTunnel> Engine::session() const {
    std::lock_guard lock(sessionMu_);
    return tunnel;
}

void Engine::setSession(std::shared_ptr<UDPTunnel> t) {
    std::lock_guard lock(sessionMu_);
    tunnel = std::move(t);
}

std::optional<SrvConfig> Engine::ServerConfig() const {
    std::lock_guard lock(mu);
    return srvConf;
}

std::shared_ptr<NetworkSession> Engine::CurrentSession() const {
    auto t = session();
    return t ? t->CurrentSession() : nullptr;
}

Error Engine::Login(const std::string& user, const std::string& password, uint32_t mtu) {
    {
        std::lock_guard lock(mu);
        const int32_t s = state.load();
        if (s == StateLoggedIn || s == StateRunning) return {};
        if (s != StateLoggedOut) return Error("Engine is in invalid state for login");
        state = StateLoggingIn;
    }
    auto t = session();
    if (!t) {
        t = newSession();
        setSession(t);
    }
    logger.Info("Login Start");

    auto conf = t->Login(ctx, config.ListenAddr, config.ServerAddr, user, password, mtu);
    if (!conf.ok()) {
        t->Close();
        state = StateLoggedOut;
        return Error("Login failed:" + conf.error.text());
    }
    {
        std::lock_guard lock(mu);
        // A logout that ran meanwhile already took the session down; don't revive it.
        if (state.load() != StateLoggingIn) {
            t->Close();
            return Error("Login failed:logged out while logging in");
        }
        srvConf = conf.value;
        state = StateLoggedIn;
    }
    logger.Info("Login Success. Heartbeat active");
    t->SetDisconnectHandler([this, user, password, mtu](const Error& cause) {
        onDisconnect(cause, user, password, mtu);
    });
    if (Error err = initMonitors()) return Error::wrap("Init Monitor", err);
    return {};
}

Error Engine::Start() {
    {
        std::lock_guard lock(mu);
        int32_t expected = StateLoggedIn;
        if (!state.compare_exchange_strong(expected, StateRunning)) {
            return Error("Must be in LoggedIn state to connect tunnel");
        }
    }
    auto t = session();
    const TunOptions options = tunOptions(*ServerConfig(), t->ServerEndpoint());
    if (deps_.platform) {
        state = StateLoggedIn;
        return Error("platform tun not supported on windows");
    }
    auto device = openDesktopTun(options);
    if (!device.ok()) {
        state = StateLoggedIn;
        return device.error;
    }
    tunIf = device.value;
    t->Start(device.value);
    logger.Info("Tun Adapter Start Success");
    return {};
}

Error Engine::Stop() {
    {
        std::lock_guard lock(mu);
        int32_t expected = StateRunning;
        if (!state.compare_exchange_strong(expected, StateLoggedIn)) {
            return Error("engine is not in active connection state");
        }
    }
    logger.Info("Stoping...");
    if (auto t = session()) t->Stop();
    if (tunIf) {
        if (Error err = tunIf->Close()) {
            state = StateRunning;
            return err;
        }
    }
    tunIf.reset();
    logger.Info("Stop Success.");
    return {};
}

Error Engine::Logout() {
    // Ends a reconnection even when it sits logged out between attempts: the
    // user asked to be disconnected, so no later attempt may bring the tunnel back.
    {
        // Under the wait's lock, so a reconnection about to wait cannot miss it.
        std::lock_guard lock(reconnectMu_);
        ++logouts_;
    }
    reconnectCv_.notify_all();
    {
        std::lock_guard lock(mu);
        const int32_t s = state.load();
        if (s == StateLoggedOut || s == StateStopping) return Error("engine is already logged out");
        state = StateStopping;
    }

    auto t = session();
    if (t) t->Stop();
    if (tunIf) {
        tunIf->Close();
        tunIf.reset();
    }
    closeMonitors();
    if (t) t->Close();
    setSession(nullptr);
    state = StateLoggedOut;
    return {};
}

}  // namespace pelix
