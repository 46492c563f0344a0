#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_address.h"

namespace pelix {

class MachineState;
class ResolvedBus;

// Where the tools live. The defaults are the system's; programs are looked up in a fixed list of
// system directories, not in the caller's PATH, since the engine runs with raised rights.
struct DnsEnvironment {
    std::string searchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::chrono::milliseconds limit{5000};  // per program run or bus call
    // The bus systemd-resolved is asked on; empty: the system bus.
    std::string busAddress;
};

// The machine-state entry that names the DNS settings to undo.
inline constexpr char kDnsStateKey[] = "dns";

// Gives one link its DNS servers: through systemd-resolved where it runs, else through
// resolvconf. With resolved the link answers every name, and the other links that have DNS
// servers stop taking names without a better match while it is up, so no name leaks past it.
// What is about to change is recorded in `state` (when given) before it changes.
class LinkDns {
  public:
    LinkDns(std::string ifName, DnsEnvironment env = {}, MachineState* state = nullptr);

    // Fails when neither tool is there or the tool fails; what was changed is still undone by
    // Revert. No valid server: nothing to do.
    Error Apply(const std::vector<IPv4Address>& servers);
    // Undoes Apply; does nothing when Apply changed nothing. The record stays when the undo
    // fails, so the next start tries again.
    Error Revert();

    // A link whose setting was changed, by number and by name (a number alone may be reused).
    struct LinkRef {
        int index = 0;
        std::string name;
    };
    // What Apply changed, as recorded.
    struct Record {
        enum class Tool { None, Resolved, Resolvconf } tool = Tool::None;
        std::string ifName;
        std::vector<LinkRef> quietedLinks;  // resolved: DefaultRoute turned off

        std::string Encode() const;
        // Tool::None when the text is not a record.
        static Record Decode(const std::string& text);
        // Undoes it; links that are gone or renamed are left alone.
        Error Undo(const DnsEnvironment& env) const;
        // For the log: "DNS of nrv0 through systemd-resolved, names back to eth0".
        std::string Describe() const;
    };

  private:
    Error applyResolved(ResolvedBus& bus, const std::vector<IPv4Address>& servers);
    Error quietOtherLinks(ResolvedBus& bus, int ifindex);
    Error record();

    DnsEnvironment env_;
    MachineState* state_;
    Record applied_;
};

}  // namespace pelix
