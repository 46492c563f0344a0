// The engine's use of the kill switch: when it blocks, when it lets go.

#include "common/error_texts.h"
#include "engine/engine.h"

namespace pelix {

void RemoveKillSwitchLeftover(KillSwitch& killSwitch, const log::Logger& logger) {
    auto present = killSwitch.Present();
    if (!present.ok()) {
        logger.Warn("Kill switch leftover check failed", "err", present.error);
        return;
    }
    if (!present.value) return;
    if (Error err = killSwitch.Lift()) {
        logger.Warn("Kill switch leftover removal failed", "err", err);
        return;
    }
    logger.Info("Removed the kill switch's rules left by an earlier run");
}

Error Engine::SetKillSwitch(bool on) {
    std::lock_guard lock(killSwitchMu_);
    if (!killSwitch_) return Error(texts::kKillSwitchUnsupported);
    killSwitchOn_ = on;
    if (on || !blocking_) return {};
    if (Error err = killSwitch_->Lift()) return err;
    blocking_ = false;
    logger.Info("Kill switch lifted");
    return {};
}

bool Engine::killSwitchOn() {
    std::lock_guard lock(killSwitchMu_);
    return killSwitchOn_;
}

Error Engine::blockOutside(const Endpoint& server) {
    std::lock_guard lock(killSwitchMu_);
    if (!killSwitchOn_ || !killSwitch_) return {};
    if (Error err = killSwitch_->Block({config.InterfaceName, server})) return err;
    if (!blocking_) logger.Info("Kill switch blocking", "server", server.toString());
    blocking_ = true;
    return {};
}

void Engine::liftBlock() {
    std::lock_guard lock(killSwitchMu_);
    if (!blocking_) return;
    if (Error err = killSwitch_->Lift()) {
        logger.Warn("Kill switch lift failed", "err", err);
        return;
    }
    blocking_ = false;
    logger.Info("Kill switch lifted");
}

}  // namespace pelix
