// Coming back by itself after the tunnel died: growing delays, no attempt limit,
// ended by a logout.

#include <algorithm>

#include "engine/engine.h"

namespace pelix {

void Engine::onDisconnect(const Error& cause, uint64_t logouts, const std::string& user,
                          const std::string& password, uint32_t mtu) {
    logger.Warn("Tunnel disconnected", "reason", cause);
    // The user logged out since this session logged in: it stays down.
    if (logouts_.load() != logouts) return;
    // Only one loop at a time; the session thread calling us must not wait for it.
    if (reconnecting.exchange(true)) return;
    std::lock_guard lock(reconnectThreadMu_);
    if (closing_) {
        reconnecting = false;
        return;
    }
    if (reconnectThread_.joinable()) reconnectThread_.join();  // a finished earlier loop
    reconnectThread_ = std::thread(
        [this, logouts, user, password, mtu] { reconnect(logouts, user, password, mtu); });
}

void Engine::reconnect(uint64_t logouts, std::string user, std::string password, uint32_t mtu) {
    const auto loggedOut = [&] {
        return state.load() == StateStopping || logouts_.load() != logouts;
    };

    {
        std::lock_guard life(lifeMu_);
        if (!loggedOut()) {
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
            reconnectCv_.wait_for(lock, delay, loggedOut);
        }
        std::lock_guard life(lifeMu_);
        if (loggedOut()) break;
        // A caller logged in during the wait: the tunnel is theirs now.
        if (state.load() != StateLoggedOut) break;

        if (Error err = login(user, password, mtu)) {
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
    reconnecting = false;
}

}  // namespace pelix
