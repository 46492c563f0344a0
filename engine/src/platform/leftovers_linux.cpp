/*
 * Undoes the changes an earlier run recorded. UndoLeftovers takes the recorded entries once, finds
 * each key's undo function in kKinds, and drops an entry from the state only when that function
 * succeeds or no kind knows the key. A failed entry stays recorded and the loop goes on, so one
 * failure does not hold up the rest.
 */
#include "platform/leftovers_linux.h"

#include "platform/kill_switch.h"
#include "platform/machine_state_linux.h"
#include "platform/tun_device.h"

namespace pelix {

namespace {

// One kind of entry: how to undo it. `done` gets what was undone, for the log.
struct LeftoverKind {
    const char* key;
    // A returned error keeps the entry recorded for another try; `done` is read only on success.
    Error (*undo)(const std::string& value, const LeftoverTools& tools, std::string& done);
};

Error undoAdapter(const std::string& name, const LeftoverTools&, std::string& done) {
    if (auto e = RemoveStaleAdapter(name)) return e;
    done = "adapter " + name + " and its routes";
    return {};
}

Error undoDns(const std::string& value, const LeftoverTools& tools, std::string& done) {
    const auto record = LinkDns::Record::Decode(value);
    // Counts as success: an entry that cannot be decoded would fail the same way at each start, so
    // it is reported and let go.
    if (record.tool == LinkDns::Record::Tool::None) {
        done = "an unreadable DNS entry (dropped)";
        return {};
    }
    if (auto e = record.Undo(tools.dns)) return e;
    done = record.Describe();
    return {};
}

// Whatever table the entry names, ours is removed: no other may be touched.
Error undoKillSwitch(const std::string&, const LeftoverTools& tools, std::string& done) {
    if (!tools.killSwitch) return Error("no kill switch on this system to remove its table");
    if (auto e = tools.killSwitch->Lift()) return e;
    done = std::string("kill switch table ") + kKillSwitchTable;
    return {};
}

const LeftoverKind kKinds[] = {
    {kAdapterStateKey, undoAdapter},
    {kDnsStateKey, undoDns},
    {kKillSwitchStateKey, undoKillSwitch},
};

void append(std::string& list, const std::string& item) {
    if (!list.empty()) list += "; ";
    list += item;
}

}  // namespace

LeftoversReport UndoLeftovers(MachineState& state, const LeftoverTools& tools) {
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
        if (auto e = kind->undo(value, tools, done)) {
            append(report.failed, key + " " + value + ": " + e.text());
            continue;
        }
        // The undo itself worked, so it is listed as undone even when the state file cannot be
        // updated; the report then carries both texts.
        if (auto e = state.Drop(key)) append(report.failed, e.text());
        append(report.undone, done);
    }
    return report;
}

}  // namespace pelix
