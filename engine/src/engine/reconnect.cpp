// Coming back by itself after the tunnel died: growing delays, no attempt limit,
// ended by a logout.

#include <algorithm>

#include "engine/engine.h"

namespace pelix {

void Engine::onDisconnect(const Error& cause, const std::string& user, const std::string& password,
                          uint32_t mtu) {
    logger.Warn("Tunnel disconnected", "reason", cause);
    // Only one loop at a time; the session thread calling us must not wait for it.
    if (reconnecting.exchange(true)) return;
    std::lock_guard lock(reconnectThreadMu_);
    if (reconnectThread_.joinable()) reconnectThread_.join();  // a finished earlier loop
    reconnectThread_ = std::thread([this, user, password, mtu] { reconnect(user, password, mtu); });
}

void Engine::reconnect(std::string user, std::string password, uint32_t mtu) {
    const uint64_t logoutsAtStart = logouts_.load();
    const auto loggedOut = [&] {
        return state.load() == StateStopping || logouts_.load() != logoutsAtStart;
    };

    if (state.load() == StateRunning) Stop();
    {
        std::lock_guard lock(mu);
        if (state.load() != StateStopping) state = StateLoggedOut;
    }

    auto delay = deps_.firstReconnectDelay;
    for (int attempt = 1;; ++attempt) {
        if (loggedOut()) break;
        {
            std::unique_lock lock(reconnectMu_);
            reconnectCv_.wait_for(lock, delay, loggedOut);
        }
        if (loggedOut()) break;

        if (Error err = Login(user, password, mtu)) {
            logger.Warn("Reconnect login failed", "err", err);
        } else if (Error startErr = Start()) {
            logger.Warn("reconnect start failed", "err", startErr);
            // Logged out means no session left running behind the state code.
            if (auto t = session()) t->Close();
            state = StateLoggedOut;
        } else {
            logger.Info("reconnect succeeded", "attempt", attempt);
            break;
        }
        delay = std::min(delay * 2, deps_.maxReconnectDelay);
    }
    reconnecting = false;
}

}  // namespace pelix
