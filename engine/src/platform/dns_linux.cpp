#include "platform/dns_linux.h"

#include <unistd.h>

#include "platform/process_linux.h"

namespace pelix {

LinkDns::LinkDns(std::string ifName, DnsEnvironment env)
    : ifName_(std::move(ifName)), env_(std::move(env)) {}

Error LinkDns::Apply(const std::vector<IPv4Address>& servers) {
    std::vector<std::string> addresses;
    for (const auto& s : servers)
        if (s.valid()) addresses.push_back(s.toString());
    if (addresses.empty()) return {};

    const auto resolvectl = FindProgram("resolvectl", env_.searchPath);
    if (!resolvectl.empty() && ::access(env_.resolvedDir.c_str(), F_OK) == 0) {
        std::vector<std::string> argv{resolvectl, "dns", ifName_};
        argv.insert(argv.end(), addresses.begin(), addresses.end());
        if (auto e = RunProgram(argv, "", env_.limit)) return e;
        applied_ = Tool::Resolved;
        program_ = resolvectl;
        return RunProgram({resolvectl, "domain", ifName_, "~."}, "", env_.limit);
    }

    const auto resolvconf = FindProgram("resolvconf", env_.searchPath);
    if (!resolvconf.empty()) {
        std::string input;
        for (const auto& a : addresses) input += "nameserver " + a + "\n";
        if (auto e = RunProgram({resolvconf, "-a", ifName_}, input, env_.limit)) return e;
        applied_ = Tool::Resolvconf;
        program_ = resolvconf;
        return {};
    }

    return Error("DNS servers not set for " + ifName_ +
                 ": neither systemd-resolved nor resolvconf found");
}

Error LinkDns::Revert() {
    const Tool tool = applied_;
    applied_ = Tool::None;
    switch (tool) {
        case Tool::Resolved:
            return RunProgram({program_, "revert", ifName_}, "", env_.limit);
        case Tool::Resolvconf:
            return RunProgram({program_, "-d", ifName_}, "", env_.limit);
        case Tool::None:
            break;
    }
    return {};
}

}  // namespace pelix
