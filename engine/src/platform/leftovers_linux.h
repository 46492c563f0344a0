#pragma once

#include <string>

#include "platform/dns_linux.h"

namespace pelix {

class KillSwitch;
class MachineState;

// What undoing needs of the system; null kill switch: the system has none.
struct LeftoverTools {
    const DnsEnvironment& dns;
    KillSwitch* killSwitch = nullptr;
};

// What undoing an earlier run's leftovers came to, as texts for the log; empty: nothing of it.
struct LeftoversReport {
    std::string undone;   // "adapter nrv0 and its routes; DNS of nrv0 through resolvconf"
    std::string failed;   // what stays recorded for the next start, and why
    std::string ignored;  // a state file that could not be used, or entries no one knows
};

// Undoes what an earlier run recorded in `state` and did not undo itself (it crashed or was
// killed). Run it once, before this run changes anything.
LeftoversReport UndoLeftovers(MachineState& state, const LeftoverTools& tools);

}  // namespace pelix
