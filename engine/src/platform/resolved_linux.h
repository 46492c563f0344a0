#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_address.h"

struct sd_bus;

namespace pelix {

// systemd-resolved's per-link settings, asked over D-Bus (org.freedesktop.resolve1.Manager).
class ResolvedBus {
  public:
    // `address` empty: the system bus. Each call gives up after `limit`.
    // Fails when the bus cannot be reached.
    static Result<std::unique_ptr<ResolvedBus>> Connect(const std::string& address,
                                                        std::chrono::milliseconds limit);
    ~ResolvedBus();
    ResolvedBus(const ResolvedBus&) = delete;
    ResolvedBus& operator=(const ResolvedBus&) = delete;

    // Whether resolved is on the bus now.
    bool Running();

    Error SetLinkDNS(int ifindex, const std::vector<IPv4Address>& servers);
    // Domains as routing-only ("~") entries; "." makes the link answer every name.
    Error SetLinkRoutingDomains(int ifindex, const std::vector<std::string>& domains);
    Error SetLinkDefaultRoute(int ifindex, bool enable);
    Error RevertLink(int ifindex);

    // The links that have DNS servers of their own (not the global ones).
    Result<std::vector<int>> LinksWithDNS();
    // Whether resolved sends names without a better match to this link's servers.
    Result<bool> LinkDefaultRoute(int ifindex);

  private:
    explicit ResolvedBus(sd_bus* bus) : bus_(bus) {}
    sd_bus* bus_;
};

}  // namespace pelix
