/*
 * Sets the DNS servers of one link and undoes that again, from memory or from a text record. Apply
 * tries systemd-resolved first, then resolvconf; both paths store applied_ through record() before
 * they change a link, so the stored text covers whatever may have been done. Revert runs
 * Record::Undo on the same data and drops the stored entry only on success. Decode turns such a
 * text back into a Record, whose Undo needs just a DnsEnvironment and no LinkDns.
 */
#include "platform/dns_linux.h"

#include <net/if.h>

#include <sstream>

#include "platform/machine_state_linux.h"
#include "platform/process_linux.h"
#include "platform/resolved_linux.h"
#include "platform/sys_error_linux.h"

namespace pelix {

namespace {

using Tool = LinkDns::Record::Tool;

// The link's current number when it still has the name it had; 0 when it is gone or renamed.
int sameLink(const LinkDns::LinkRef& link) {
    char name[IF_NAMESIZE] = {};
    // A link recorded as 2:eth0 yields 2 only while index 2 is still named eth0; going by number
    // alone could change an unrelated link.
    if (link.index <= 0 || !::if_indextoname(static_cast<unsigned>(link.index), name)) return 0;
    return link.name == name ? link.index : 0;
}

void keepFirst(Error& first, Error e) {
    if (e && !first) first = std::move(e);
}

}  // namespace

std::string LinkDns::Record::Encode() const {
    // Two quieted links give "resolved nrv0 2:eth0 3:wlan0"; the spaces separate the fields, and
    // Decode splits on them.
    std::string text = tool == Tool::Resolved ? "resolved " : "resolvconf ";
    text += ifName;
    for (const auto& l : quietedLinks) text += " " + std::to_string(l.index) + ":" + l.name;
    return text;
}

LinkDns::Record LinkDns::Record::Decode(const std::string& text) {
    std::istringstream in(text);
    std::string tool, word;
    Record r;
    if (!(in >> tool >> r.ifName)) return {};
    if (tool == "resolved") {
        r.tool = Tool::Resolved;
    } else if (tool == "resolvconf") {
        r.tool = Tool::Resolvconf;
    } else {
        return {};
    }
    while (in >> word) {
        const auto colon = word.find(':');
        LinkRef link;
        try {
            size_t used = 0;
            link.index = std::stoi(word.substr(0, colon), &used);
            // stoi stops at the first non-digit: for "2x:eth0" used is 1 but the colon sits at 2,
            // so the whole record is refused.
            if (colon == std::string::npos || used != colon || link.index <= 0) return {};
        } catch (const std::exception&) {
            return {};
        }
        link.name = word.substr(colon + 1);
        // IF_NAMESIZE counts the terminating zero, so the longest accepted name is one byte
        // shorter.
        if (link.name.empty() || link.name.size() >= IF_NAMESIZE) return {};
        r.quietedLinks.push_back(std::move(link));
    }
    if (r.ifName.size() >= IF_NAMESIZE || r.ifName.find(':') != std::string::npos) return {};
    return r;
}

Error LinkDns::Record::Undo(const DnsEnvironment& env) const {
    if (tool == Tool::Resolvconf) {
        // Without the tool there is nothing that could still hold the servers.
        const auto resolvconf = FindProgram("resolvconf", env.searchPath);
        if (resolvconf.empty()) return {};
        return RunProgram({resolvconf, "-d", ifName}, "", env.limit);
    }
    if (tool != Tool::Resolved) return {};
    auto bus = ResolvedBus::Connect(env.busAddress, env.limit);
    // Nothing has been undone at this point, and the error makes Revert keep the stored entry.
    if (!bus.ok()) return bus.error;
    // One failing link does not stop the rest; only the first error is returned.
    Error failed;
    for (const auto& link : quietedLinks)
        if (const int index = sameLink(link))
            keepFirst(failed, bus.value->SetLinkDefaultRoute(index, true));
    // A link that is gone took its settings along.
    if (const int index = static_cast<int>(::if_nametoindex(ifName.c_str())))
        keepFirst(failed, bus.value->RevertLink(index));
    return failed;
}

std::string LinkDns::Record::Describe() const {
    if (tool == Tool::None) return {};
    std::string text = "DNS of " + ifName + " through " +
                       (tool == Tool::Resolved ? "systemd-resolved" : "resolvconf");
    for (size_t i = 0; i < quietedLinks.size(); ++i)
        text += (i == 0 ? ", names back to " : " and ") + quietedLinks[i].name;
    return text;
}

LinkDns::LinkDns(std::string ifName, DnsEnvironment env, MachineState* state)
    : env_(std::move(env)), state_(state) {
    applied_.ifName = std::move(ifName);
}

Error LinkDns::record() {
    return state_ ? state_->Put(kDnsStateKey, applied_.Encode()) : Error();
}

Error LinkDns::Apply(const std::vector<IPv4Address>& servers) {
    std::vector<IPv4Address> valid;
    for (const auto& s : servers)
        if (s.valid()) valid.push_back(s);
    // An empty list changes nothing, not even servers set by an earlier Apply.
    if (valid.empty()) return {};
    const std::string& ifName = applied_.ifName;

    auto bus = ResolvedBus::Connect(env_.busAddress, env_.limit);
    // A reachable bus is not enough: unless systemd-resolved is running on it, the code falls
    // through to resolvconf.
    if (bus.ok() && bus.value->Running()) return applyResolved(*bus.value, valid);

    const auto resolvconf = FindProgram("resolvconf", env_.searchPath);
    if (!resolvconf.empty()) {
        applied_.tool = Tool::Resolvconf;
        if (auto e = record()) return e;
        std::string input;
        for (const auto& a : valid) input += "nameserver " + a.toString() + "\n";
        return RunProgram({resolvconf, "-a", ifName}, input, env_.limit);
    }

    return Error("DNS servers not set for " + ifName +
                 ": neither systemd-resolved nor resolvconf found");
}

Error LinkDns::applyResolved(ResolvedBus& bus, const std::vector<IPv4Address>& servers) {
    const std::string& ifName = applied_.ifName;
    const int ifindex = static_cast<int>(::if_nametoindex(ifName.c_str()));
    if (ifindex == 0) return SysError("look up " + ifName, errno);
    // Set ahead of the first change, so Revert also cleans up when a later call fails.
    applied_.tool = Tool::Resolved;
    if (auto e = record()) return e;
    if (auto e = bus.SetLinkDNS(ifindex, servers)) return e;
    // The root as a routing domain matches every name, which steers lookups to this link.
    if (auto e = bus.SetLinkRoutingDomains(ifindex, {"."})) return e;
    if (auto e = bus.SetLinkDefaultRoute(ifindex, true)) return e;
    return quietOtherLinks(bus, ifindex);
}

Error LinkDns::quietOtherLinks(ResolvedBus& bus, int ifindex) {
    auto links = bus.LinksWithDNS();
    if (!links.ok()) return links.error;
    Error failed;
    for (const int index : links.value) {
        if (index == ifindex) continue;
        // Only what is on now is turned off, so only that is turned back on.
        auto on = bus.LinkDefaultRoute(index);
        if (!on.ok()) {
            keepFirst(failed, on.error);
            continue;
        }
        char name[IF_NAMESIZE] = {};
        // A link already off is skipped, including one quieted by an earlier Apply, whose entry is
        // still in the list.
        if (!on.value || !::if_indextoname(static_cast<unsigned>(index), name)) continue;
        applied_.quietedLinks.push_back({index, name});
        if (auto e = record()) {
            // Unrecorded, a crash would leave the link without names for good.
            applied_.quietedLinks.pop_back();
            return e;
        }
        // The entry stays even if this call fails; Undo then merely turns on a link that was on
        // before.
        keepFirst(failed, bus.SetLinkDefaultRoute(index, false));
    }
    return failed;
}

Error LinkDns::Revert() {
    if (applied_.tool == Tool::None) return {};
    Error failed = applied_.Undo(env_);
    if (!failed && state_) failed = state_->Drop(kDnsStateKey);
    // Cleared even when the undo failed, so a second Revert does nothing; a retry has to come from
    // the stored entry.
    applied_.tool = Tool::None;
    applied_.quietedLinks.clear();
    return failed;
}

}  // namespace pelix
