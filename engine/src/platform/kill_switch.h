#pragma once

// Blocking traffic outside the tunnel while a tunnel is wanted but not up, with a firewall table
// of our own that nothing else edits.

#include <memory>
#include <string>

#include "common/endpoint.h"
#include "common/error.h"

namespace pelix {

// Our table's family and name; people and scripts list or remove our rules by it.
inline constexpr char kKillSwitchTable[] = "inet nerova";
// The machine-state entry that names the table while it blocks; stored files use this key.
inline constexpr char kKillSwitchStateKey[] = "kill_switch";

// What may still pass while blocked, besides loopback and DHCP (so the lease survives).
struct KillSwitchRules {
    std::string adapterName;  // the tunnel's own device, passed once it is up again
    Endpoint server;          // address and UDP port of the tunnel's server
};

// The firewall script that replaces our table, in one transaction, with one that drops every
// packet in and out except what `rules` lets pass. An error for an adapter name that is not a
// plain device name or a server without an address or port: both end up inside the script.
Result<std::string> KillSwitchScript(const KillSwitchRules& rules);
// The script that removes our table, present or not.
std::string KillSwitchRemovalScript();

class KillSwitch {
  public:
    virtual ~KillSwitch() = default;
    // Blocks, or replaces the rules of an earlier Block at once (no gap, no moment unblocked).
    virtual Error Block(const KillSwitchRules& rules) = 0;
    // Lets everything pass again; nothing to do when not blocking.
    virtual Error Lift() = 0;
    // Whether our table is in place, ours or left by a process that died while blocking.
    virtual Result<bool> Present() = 0;
};

// The system's kill switch; null where the system has none.
std::unique_ptr<KillSwitch> NewSystemKillSwitch();

}  // namespace pelix
