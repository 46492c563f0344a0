// Windows records nothing: the adapter the engine makes goes with the process that made it, and
// its routes and DNS servers with the adapter, so a crash leaves nothing to undo at the next start.

#include "platform/machine_state_linux.h"

namespace pelix {

MachineState::MachineState(std::string) : path_() {}

Error MachineState::Put(const std::string&, const std::string&) {
    return {};
}

Error MachineState::Drop(const std::string&) {
    return {};
}

MachineState::Leftovers MachineState::TakeLeftovers() {
    return {};
}

std::string DefaultMachineStatePath() {
    return {};
}

}  // namespace pelix
