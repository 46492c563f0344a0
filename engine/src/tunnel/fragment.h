#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/boot_clock.h"
#include "tunnel/protocol.h"

namespace pelix {

// A half packet older than this is never joined.
inline constexpr int64_t kFragmentMaxWaitMs = 100;
// Incomplete packets held at once.
inline constexpr size_t kFragmentSlots = 8;

// One fragment waiting for its partner.
struct IPFrag {
    int32_t ID = 0;
    int32_t EOP = 0;     // 1 on the fragment that ends the packet
    int32_t Offset = 0;  // carried by the server, never used for ordering
    int32_t Length = 0;
    std::vector<uint8_t> Data;
    int64_t InsertTime = 0;  // ms on the boot clock
};

// Parses a whole fragment datagram (tunnel header included). Nothing if it is shorter than
// 16 bytes or than 16 plus the length its control word announces; bytes past that are ignored.
std::optional<IPFrag> NewIPFrag(std::span<const uint8_t> message,
                                int64_t insertTimeMs = BootMillis());

// Joins the two fragments of a packet the server split. Holds at most eight half packets and
// forgets a half packet once it has waited more than 100 ms. Safe for several callers.
class FragmentManager {
  public:
    using Clock = std::function<int64_t()>;  // milliseconds

    explicit FragmentManager(Clock now = BootMillis);

    // The reassembled IP packet once both halves are in; nothing for a first half, a stale or
    // malformed fragment, or one that finds every slot taken by a fresh half.
    std::optional<std::vector<uint8_t>> HandleIPFrag(std::span<const uint8_t> message);

  private:
    std::optional<std::vector<uint8_t>> joinWith(size_t slot, IPFrag frag);
    void store(IPFrag frag);

    Clock now_;
    std::mutex mu;
    std::array<std::optional<IPFrag>, kFragmentSlots> fragsQueues;
};

}  // namespace pelix
