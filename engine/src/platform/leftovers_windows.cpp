// Nothing is recorded on Windows (machine_state_windows.cpp), so nothing is left to undo.

#include "platform/leftovers_linux.h"

namespace pelix {

LeftoversReport UndoLeftovers(MachineState&, const LeftoverTools&) {
    return {};
}

}  // namespace pelix
