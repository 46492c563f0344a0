#include "platform/leftovers_linux.h"

#include "platform/machine_state_linux.h"
#include "platform/tun_device.h"

namespace pelix {

namespace {

// One kind of entry: how to undo it. `done` gets what was undone, for the log.
struct LeftoverKind {
    const char* key;
    Error (*undo)(const std::string& value, const DnsEnvironment& dns, std::string& done);
};

Error undoAdapter(const std::string& name, const DnsEnvironment&, std::string& done) {
    if (auto e = RemoveStaleAdapter(name)) return e;
    done = "adapter " + name + " and its routes";
    return {};
}

Error undoDns(const std::string& value, const DnsEnvironment& dns, std::string& done) {
    const auto record = LinkDns::Record::Decode(value);
    if (record.tool == LinkDns::Record::Tool::None) {
        done = "an unreadable DNS entry (dropped)";
        return {};
    }
    if (auto e = record.Undo(dns)) return e;
    done = record.Describe();
    return {};
}

const LeftoverKind kKinds[] = {
    {kAdapterStateKey, undoAdapter},
    {kDnsStateKey, undoDns},
};

void append(std::string& list, const std::string& item) {
    if (!list.empty()) list += "; ";
    list += item;
}

}  // namespace

LeftoversReport UndoLeftovers(MachineState& state, const DnsEnvironment& dns) {
    LeftoversReport report;
    auto left = state.TakeLeftovers();
    if (!left.problem.empty()) append(report.ignored, state.Path() + ": " + left.problem);
    for (const auto& [key, value] : left.entries) {
        const LeftoverKind* kind = nullptr;
        for (const auto& k : kKinds)
            if (key == k.key) kind = &k;
        if (!kind) {
            // Of another version: nothing here knows how to undo it.
            append(report.ignored, "unknown entry \"" + key + "\"");
            state.Drop(key);
            continue;
        }
        std::string done;
        if (auto e = kind->undo(value, dns, done)) {
            append(report.failed, key + " " + value + ": " + e.text());
            continue;
        }
        if (auto e = state.Drop(key)) append(report.failed, e.text());
        append(report.undone, done);
    }
    return report;
}

}  // namespace pelix
