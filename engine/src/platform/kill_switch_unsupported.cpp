// Systems without a kill switch of ours: the engine reports it as not supported.

#include "platform/kill_switch.h"

namespace pelix {

std::unique_ptr<KillSwitch> NewSystemKillSwitch() {
    return nullptr;
}

}  // namespace pelix
