#include "engine/engine.h"

#include "common/error_texts.h"
#include "engine/adapter_name.h"

namespace pelix {

Engine::Engine(CancelToken ctx, const std::string& name, std::string listenAddr,
               std::string serverAddr, log::Logger logger, EngineDeps deps)
    : deps_(std::move(deps)),
      logger(std::move(logger)),
      ctx(std::move(ctx)),
      machineState_(deps_.machineStatePath) {
    auto finder = deps_.newInterfaceFinder();
    config.InterfaceName = NextAdapterName(name, *finder);
    config.ListenAddr = std::move(listenAddr);
    config.ServerAddr = std::move(serverAddr);
    if (deps_.newKillSwitch) killSwitch_ = deps_.newKillSwitch();
    setSession(newSession());
    undoLeftovers();
}

Engine::~Engine() {
    {
        std::lock_guard lock(reconnectThreadMu_);
        closing_ = true;  // no session may start a reconnection from here on
    }
    endReconnection();
    ctx.Cancel();  // a login or name lookup in progress gives up at once
    std::thread loop;
    {
        std::lock_guard lock(reconnectThreadMu_);
        loop = std::move(reconnectThread_);
    }
    if (loop.joinable()) loop.join();
    // Whatever the state, nothing of the engine may outlive it.
    std::lock_guard life(lifeMu_);
    teardown();
    state = StateLoggedOut;
}

std::shared_ptr<UDPTunnel> Engine::newSession() {
    auto t = std::make_shared<UDPTunnel>(logger, deps_.tunnelTiming);
    t->SetServerFoundHandler([this](const Endpoint& server) { return blockOutside(server); });
    return t;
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
        // What the state refuses is refused at once, not after a reconnection's step.
        std::lock_guard lock(mu);
        const int32_t s = state.load();
        if (s == StateLoggedIn || s == StateRunning) return {};
        if (s != StateLoggedOut) return Error(texts::kInvalidLoginState);
    }
    std::lock_guard life(lifeMu_);
    Error err = login(config.ServerAddr, user, password, mtu);
    // A failed first login leaves no tunnel wanted; a reconnection's keeps its block.
    if (err && !reconnecting.load()) liftBlock();
    return err;
}

Error Engine::login(const std::string& server, const std::string& user,
                    const std::string& password, uint32_t mtu) {
    CancelToken cancel;
    uint64_t logouts = 0;
    {
        std::lock_guard lock(mu);
        const int32_t s = state.load();
        if (s == StateLoggedIn || s == StateRunning) return {};
        if (s != StateLoggedOut) return Error(texts::kInvalidLoginState);
        state = StateLoggingIn;
        loginCancel_ = ctx.Child();
        cancel = loginCancel_;
        logouts = logouts_.load();
    }
    undoLeftovers();
    auto t = session();
    if (!t) {
        t = newSession();
        setSession(t);
    }
    logger.Info("Login Start");

    auto conf = t->Login(cancel, config.ListenAddr, server, user, password, mtu);
    bool loggedOutMeanwhile = false;
    if (conf.ok()) {
        std::lock_guard lock(mu);
        // A logout that began meanwhile waits for us to finish; don't revive the session.
        loggedOutMeanwhile = state.load() != StateLoggingIn;
        if (!loggedOutMeanwhile) {
            srvConf = conf.value;
            state = StateLoggedIn;
            lastLogin_ = LoginArgs{user, password, mtu, logouts};
        }
    }
    if (!conf.ok() || loggedOutMeanwhile) {
        t->Close();
        int32_t expected = StateLoggingIn;
        state.compare_exchange_strong(expected, StateLoggedOut);
        const std::string cause =
            conf.ok() ? std::string(texts::kLoggedOutWhileLoggingIn) : conf.error.text();
        return Error(texts::kLoginFailed + cause);
    }
    logger.Info("Login Success. Heartbeat active");
    t->SetDisconnectHandler([this, args = LoginArgs{user, password, mtu, logouts}](
                                const Error& cause) { onDisconnect(cause, args); });
    if (Error err = initMonitors()) return Error::wrap(texts::kInitMonitor, err);
    return {};
}

Error Engine::Start() {
    if (state.load() != StateLoggedIn) return Error(texts::kNotLoggedIn);
    std::lock_guard life(lifeMu_);
    return start();
}

Error Engine::start() {
    SrvConfig conf;
    {
        std::lock_guard lock(mu);
        int32_t expected = StateLoggedIn;
        if (!state.compare_exchange_strong(expected, StateRunning)) {
            return Error(texts::kNotLoggedIn);
        }
        conf = *srvConf;
    }
    // Only a logout clears the session, and its teardown waits for us.
    auto t = session();
    const auto fallBack = [this] {
        int32_t expected = StateRunning;
        state.compare_exchange_strong(expected, StateLoggedIn);
    };
    if (deps_.platform) {
        fallBack();
        return Error(texts::kPlatformTunUnsupported);
    }
    auto device = openDesktopTun(tunOptions(conf, t->ServerEndpoint()));
    if (!device.ok()) {
        fallBack();
        return device.error;
    }
    tunIf = device.value;
    t->Start(device.value);
    logger.Info("Tun Adapter Start Success");
    liftBlock();
    return {};
}

Error Engine::Stop() {
    if (state.load() != StateRunning) return Error(texts::kNotRunning);
    std::lock_guard life(lifeMu_);
    return stop();
}

Error Engine::stop() {
    {
        std::lock_guard lock(mu);
        int32_t expected = StateRunning;
        if (!state.compare_exchange_strong(expected, StateLoggedIn)) {
            return Error(texts::kNotRunning);
        }
    }
    // Misspelt on purpose: the engine's log lines are read as they stand by people and support
    // scripts that search its standard output for them. No program here matches on it.
    logger.Info("Stoping...");
    if (auto t = session()) t->Stop();
    if (tunIf) {
        if (Error err = tunIf->Close()) {
            int32_t expected = StateLoggedIn;
            state.compare_exchange_strong(expected, StateRunning);
            return err;
        }
    }
    tunIf.reset();
    logger.Info("Stop Success.");
    return {};
}

void Engine::endReconnection() {
    {
        // Under the wait's lock, so a reconnection about to wait cannot miss it.
        std::lock_guard lock(reconnectMu_);
        ++logouts_;
    }
    reconnectCv_.notify_all();
}

Error Engine::Logout() {
    // Ends a reconnection even when it sits logged out between attempts: the
    // user asked to be disconnected, so no later attempt may bring the tunnel back.
    endReconnection();
    bool loggedOut = false;
    {
        std::lock_guard lock(mu);
        const int32_t s = state.load();
        loggedOut = s == StateLoggedOut || s == StateStopping;
        if (!loggedOut) {
            state = StateStopping;
            loginCancel_.Cancel();
            lastLogin_.reset();
        }
    }
    if (loggedOut) {
        // Between a reconnection's attempts the kill switch blocks with no login to log out.
        std::lock_guard life(lifeMu_);
        liftBlock();
        return Error(texts::kAlreadyLoggedOut);
    }
    std::lock_guard life(lifeMu_);
    teardown();
    state = StateLoggedOut;
    return {};
}

void Engine::teardown() {
    auto t = session();
    if (t) t->Stop();
    if (tunIf) {
        tunIf->Close();
        tunIf.reset();
    }
    closeMonitors();
    if (t) t->Close();
    setSession(nullptr);
    liftBlock();
}

void Engine::closeLogin() {
    closeMonitors();
    if (auto t = session()) t->Close();
}

}  // namespace pelix
