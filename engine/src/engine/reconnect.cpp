// Coming back by itself after the tunnel died: growing delays, no attempt limit,
// ended by a logout. Asked for (after a resume, or a move to another network), the same
// loop starts without its first wait.

#include <algorithm>

#include "common/error_texts.h"
#include "engine/engine.h"

namespace pelix {

void Engine::onDisconnect(const Error& cause, const LoginArgs& args) {
    logger.Warn("Tunnel disconnected", "reason", cause);
    startReconnection(args, false);
}

bool Engine::startReconnection(const LoginArgs& args, bool now) {
    // The user logged out since this login: it stays down.
    if (logouts_.load() != args.logouts) return false;
    std::lock_guard lock(reconnectThreadMu_);
    if (closing_) return false;
    // Only one loop at a time; a session thread calling us must not wait for it. The loop may
    // already have brought up the session that calls: it goes round once more.
    if (reconnecting.load()) {
        goAgain_ = true;
        return false;
    }
    reconnecting = true;
    {
        std::lock_guard wait(reconnectMu_);
        hurry_ = now;
    }
    if (reconnectThread_.joinable()) reconnectThread_.join();  // a finished earlier loop
    reconnectThread_ = std::thread([this, args] { reconnect(args); });
    return true;
}

Error Engine::Reestablish() {
    std::optional<LoginArgs> args;
    {
        std::lock_guard lock(mu);
        if (state.load() == StateRunning || reconnecting.load()) args = lastLogin_;
    }
    if (!args) return Error(texts::kNothingToReestablish);
    logger.Info("Re-establishing the tunnel now");
    if (startReconnection(*args, true)) return {};
    {
        // A loop already runs: it tries again without waiting out its delay.
        std::lock_guard lock(reconnectMu_);
        hurry_ = true;
    }
    reconnectCv_.notify_all();
    return {};
}

void Engine::watchDefaultInterface() {
    if (!interfaceMonitor) return;
    // The network the tunnel was made over; shared by the copies the monitor calls.
    auto last = std::make_shared<std::optional<NetworkInterface>>(
        interfaceMonitor->DefaultInterface());
    interfaceMonitor->RegisterCallback([this, last](const std::optional<NetworkInterface>& now,
                                                    int) {
        // Our own adapter taking the routes is no move; neither is losing every network, as
        // nothing could be reached to re-establish over until one comes back.
        if (now && now->Name == config.InterfaceName) return;
        const bool moved = now && !(*last && (*last)->Name == now->Name &&
                                    (*last)->Index == now->Index);
        *last = now;
        if (!moved || state.load() != StateRunning) return;
        logger.Info("Default interface changed", "to", now->Name);
        if (Error err = Reestablish()) logger.Warn("re-establish failed", "err", err);
    });
}

void Engine::reconnect(LoginArgs args) {
    do {
        reconnectOnce(args);
    } while (reconnectAgain(args));
}

bool Engine::reconnectAgain(const LoginArgs& args) {
    std::lock_guard lock(reconnectThreadMu_);
    const bool again = goAgain_ && !closing_ && logouts_.load() == args.logouts;
    goAgain_ = false;
    if (!again) reconnecting = false;
    return again;
}

void Engine::reconnectOnce(const LoginArgs& args) {
    const auto loggedOut = [&] {
        return state.load() == StateStopping || logouts_.load() != args.logouts;
    };

    // With the kill switch on, the lookup of the server's name would be blocked as well: the
    // attempts go to the address the dead session used.
    std::string server = config.ServerAddr;
    {
        std::lock_guard life(lifeMu_);
        if (!loggedOut()) {
            if (auto t = session(); t && killSwitchOn()) {
                const Endpoint known = t->ServerEndpoint();
                server = known.toString();
                // Before the adapter and its routes go, so nothing slips out past them.
                if (Error err = blockOutside(known)) logger.Warn("Kill switch failed", "err", err);
            }
            if (state.load() == StateRunning) stop();
            // Logged out means nothing of the dead login left running: its socket could
            // otherwise hear another close and start a loop after the user's logout.
            closeLogin();
            std::lock_guard lock(mu);
            if (state.load() != StateStopping) state = StateLoggedOut;
        }
    }

    auto delay = deps_.firstReconnectDelay;
    for (int attempt = 1;; ++attempt) {
        if (loggedOut()) break;
        {
            std::unique_lock lock(reconnectMu_);
            reconnectCv_.wait_for(lock, delay, [&] { return hurry_ || loggedOut(); });
            hurry_ = false;
        }
        std::lock_guard life(lifeMu_);
        if (loggedOut()) break;
        // A caller logged in during the wait: the tunnel is theirs now.
        if (state.load() != StateLoggedOut) break;

        {
            // What asked for a round before this attempt is answered by it.
            std::lock_guard again(reconnectThreadMu_);
            goAgain_ = false;
        }
        if (Error err = login(server, args.user, args.password, args.mtu)) {
            if (loggedOut()) break;  // a logout cancelled it
            logger.Warn("Reconnect login failed", "err", err);
        } else if (Error startErr = start()) {
            logger.Warn("reconnect start failed", "err", startErr);
            // Refused because a logout began: that logout takes everything down.
            if (loggedOut()) break;
            // The device failed: logged out means nothing left running behind the state.
            closeLogin();
            int32_t expected = StateLoggedIn;
            state.compare_exchange_strong(expected, StateLoggedOut);
        } else {
            logger.Info("reconnect succeeded", "attempt", attempt);
            break;
        }
        delay = std::min(delay * 2, deps_.maxReconnectDelay);
    }
}

}  // namespace pelix
