#include <algorithm>
#include <cctype>

#include "platform/kill_switch.h"

namespace pelix {
namespace {

// The name goes into the script between quotes: anything beyond a plain device name could
// end the quotes and add rules of its own.
bool plainDeviceName(const std::string& name) {
    constexpr size_t kMaxDeviceName = 15;
    if (name.empty() || name.size() > kMaxDeviceName) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.';
    });
}

}  // namespace

Result<std::string> KillSwitchScript(const KillSwitchRules& rules) {
    if (!plainDeviceName(rules.adapterName)) {
        return Error("kill switch: unusable adapter name \"" + rules.adapterName + "\"");
    }
    const Endpoint server = rules.server.unmapped();
    if ((!server.isV4() && !server.isV6()) || server.port() == 0) {
        return Error("kill switch: no server address to let through");
    }
    const std::string family = server.isV4() ? "ip" : "ip6";
    const std::string address = server.addressText();
    const std::string port = std::to_string(server.port());
    const std::string adapter = "\"" + rules.adapterName + "\"";

    // "add" then "delete" removes an earlier table whether or not there is one; the new table
    // follows in the same transaction.
    std::string s = KillSwitchRemovalScript();
    s += "table " + std::string(kKillSwitchTable) + " {\n";
    s += "\tchain output {\n";
    s += "\t\ttype filter hook output priority filter; policy drop;\n";
    s += "\t\toifname \"lo\" accept\n";
    s += "\t\toifname " + adapter + " accept\n";
    s += "\t\t" + family + " daddr " + address + " udp dport " + port + " accept\n";
    // DHCP renewals, and IPv6 neighbour discovery without which the link itself stops working.
    s += "\t\tudp sport 68 udp dport 67 accept\n";
    s += "\t\tudp sport 546 udp dport 547 accept\n";
    s += "\t\ticmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept\n";
    s += "\t}\n";
    s += "\tchain input {\n";
    s += "\t\ttype filter hook input priority filter; policy drop;\n";
    s += "\t\tiifname \"lo\" accept\n";
    s += "\t\tiifname " + adapter + " accept\n";
    // Everything from the server: its answers, and the errors that tell the engine it is gone.
    s += "\t\t" + family + " saddr " + address + " accept\n";
    s += "\t\tudp sport 67 udp dport 68 accept\n";
    s += "\t\tudp sport 547 udp dport 546 accept\n";
    s += "\t\ticmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept\n";
    s += "\t}\n";
    s += "}\n";
    return s;
}

std::string KillSwitchRemovalScript() {
    return "add table " + std::string(kKillSwitchTable) + "\ndelete table " + kKillSwitchTable + "\n";
}

}  // namespace pelix
