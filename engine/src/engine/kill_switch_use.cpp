// The engine's use of the kill switch: when it blocks, when it lets go.

#include "common/error_texts.h"
#include "engine/engine.h"

namespace pelix {

Error Engine::SetKillSwitch(bool on) {
    std::lock_guard lock(killSwitchMu_);
    if (!killSwitch_) return Error(texts::kKillSwitchUnsupported);
    killSwitchOn_ = on;
    if (on) return {};
    return lift();
}

bool Engine::killSwitchOn() {
    std::lock_guard lock(killSwitchMu_);
    return killSwitchOn_;
}

Error Engine::blockOutside(const Endpoint& server) {
    std::lock_guard lock(killSwitchMu_);
    if (!killSwitchOn_ || !killSwitch_) return {};
    // Recorded first: a crash while blocking leaves the next start what to remove.
    if (!blocking_) {
        if (Error err = machineState_.Put(kKillSwitchStateKey, kKillSwitchTable)) return err;
    }
    if (Error err = killSwitch_->Block({config.InterfaceName, server})) return err;
    if (!blocking_) logger.Info("Kill switch blocking", "server", server.toString());
    blocking_ = true;
    return {};
}

void Engine::liftBlock() {
    std::lock_guard lock(killSwitchMu_);
    if (Error err = lift()) logger.Warn("Kill switch lift failed", "err", err);
}

Error Engine::lift() {
    if (!blocking_) return {};
    if (Error err = killSwitch_->Lift()) return err;
    blocking_ = false;
    logger.Info("Kill switch lifted");
    if (Error err = machineState_.Drop(kKillSwitchStateKey)) {
        logger.Warn("Kill switch record not dropped", "err", err);
    }
    return {};
}

}  // namespace pelix
