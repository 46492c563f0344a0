/*
 * Puts packets that arrive as two fragments back together. Each message is parsed and stamped with
 * the time, then either joined with the waiting half of the same ID or parked in a slot. One mutex
 * covers the whole path, and there is no timer: stale halves go when their partner arrives or
 * another fragment needs the slot.
 */
#include "tunnel/fragment.h"

#include <chrono>
#include <utility>

namespace pelix {
namespace {

uint32_t readBigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

uint32_t readLittleEndian32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

std::optional<IPFrag> NewIPFrag(std::span<const uint8_t> message, int64_t insertTimeMs) {
    if (message.size() < kFragmentHeaderSize) return std::nullopt;
    // The control word is little-endian, while the ID below is big-endian.
    const auto control =
        DecodeFragmentControl(readLittleEndian32(message.data() + kFragmentControlOffset));
    IPFrag frag;
    frag.ID = static_cast<int32_t>(readBigEndian32(message.data() + kFragmentIdOffset));
    frag.EOP = control.eop ? 1 : 0;
    frag.Offset = static_cast<int32_t>(control.offset);
    frag.Length = static_cast<int32_t>(control.length);
    const auto data = message.subspan(kFragmentHeaderSize);
    // A length of 100 needs a message of at least 116 bytes; with 120, the last 4 are left out.
    if (data.size() < static_cast<size_t>(frag.Length)) return std::nullopt;
    frag.Data.assign(data.begin(), data.begin() + frag.Length);
    frag.InsertTime = insertTimeMs;
    return frag;
}

FragmentManager::FragmentManager(Clock now) : now_(std::move(now)) {}

std::optional<std::vector<uint8_t>> FragmentManager::HandleIPFrag(
    std::span<const uint8_t> message) {
    // Taken before the clock is read, so fragments are stamped in the order they are handled.
    std::lock_guard lock(mu);
    auto frag = NewIPFrag(message, now_());
    if (!frag) return std::nullopt;
    for (size_t i = 0; i < fragsQueues.size(); ++i) {
        // An ID occupies at most one slot, since a match empties its slot and only unmatched
        // fragments are stored.
        if (fragsQueues[i] && fragsQueues[i]->ID == frag->ID) return joinWith(i, std::move(*frag));
    }
    store(std::move(*frag));
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> FragmentManager::joinWith(size_t slot, IPFrag frag) {
    IPFrag waiting = std::move(*fragsQueues[slot]);
    // Emptied before the age check, so a late partner discards both halves: a gap of 100 ms still
    // joins, 101 ms does not.
    fragsQueues[slot].reset();
    if (frag.InsertTime - waiting.InsertTime > kFragmentMaxWaitMs) return std::nullopt;
    // Only the newcomer's EOP decides the order, so of two EOP halves the later goes last.
    const IPFrag& first = frag.EOP == 1 ? waiting : frag;
    // A newcomer without EOP goes in front, which is right when the ending half arrived first.
    const IPFrag& last = frag.EOP == 1 ? frag : waiting;
    std::vector<uint8_t> packet;
    packet.reserve(first.Data.size() + last.Data.size());
    packet.insert(packet.end(), first.Data.begin(), first.Data.end());
    packet.insert(packet.end(), last.Data.begin(), last.Data.end());
    return packet;
}

void FragmentManager::store(IPFrag frag) {
    for (auto& slot : fragsQueues) {
        // The first slot that is empty or stale is taken, overwriting a stale half.
        if (!slot || frag.InsertTime - slot->InsertTime > kFragmentMaxWaitMs) {
            slot = std::move(frag);
            return;
        }
    }
    // Every slot holds a fresh half packet: this one is dropped.
}

}  // namespace pelix
