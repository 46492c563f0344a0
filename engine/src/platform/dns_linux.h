#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_address.h"

namespace pelix {

// Where the tools live. The defaults are the system's; programs are looked up in a fixed list of
// system directories, not in the caller's PATH, since the engine runs with raised rights.
struct DnsEnvironment {
    std::string resolvedDir = "/run/systemd/resolve";
    std::string searchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::chrono::milliseconds limit{5000};  // per program run
};

// Gives one link its DNS servers: through systemd-resolved where it runs (the link then answers
// every domain), else through resolvconf.
class LinkDns {
  public:
    explicit LinkDns(std::string ifName, DnsEnvironment env = {});

    // Fails when neither tool is there or the tool fails. No valid server: nothing to do.
    Error Apply(const std::vector<IPv4Address>& servers);
    // Undoes Apply; does nothing when Apply changed nothing.
    Error Revert();

  private:
    enum class Tool { None, Resolved, Resolvconf };

    std::string ifName_;
    DnsEnvironment env_;
    Tool applied_ = Tool::None;
    std::string program_;
};

}  // namespace pelix
