#pragma once

// How large the segments of one segmented UDP send (UDP GSO) may be on a socket, learned from the
// kernel's refusals.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pelix {

// The kernel refuses a segmented send for the segmenting itself with EINVAL (a segment and its
// headers do not fit the path's MTU, too many segments) and EIO (the route's device cannot
// checksum segments, or the route goes through IPsec); EMSGSIZE when the whole is too large.
// Other errors (an unreachable network while a link flaps, full buffers, a firewall) say nothing
// about segmenting: the limit stays. Routes change, so a lowered limit goes back to the full one
// after an interval; a path that still refuses lowers it again at the cost of one failed send.
// Safe to use from several sending threads at once.
class SegmentLimit {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kRetryFull = std::chrono::seconds(30);

    // `full`: the largest segment the system takes at all; 0 when it cannot segment.
    explicit SegmentLimit(size_t full = 0) : full_(full), current_(full) {}

    // The largest datagram that may be sent as a segment now.
    size_t Current(Clock::time_point now) {
        const size_t current = current_.load(std::memory_order_relaxed);
        if (current < full_ &&
            now - Clock::time_point(Clock::duration(loweredAt_.load(std::memory_order_relaxed))) >=
                kRetryFull) {
            current_.store(full_, std::memory_order_relaxed);
            return full_;
        }
        return current;
    }

    // A segmented send of `segment`-byte datagrams failed with `err`. True when the limit went
    // down, so sending the same datagrams again (smaller runs or one by one) may succeed.
    bool Refused(int err, size_t segment, Clock::time_point now) {
        size_t lowered;
        if (err == EIO) {
            lowered = 0;
        } else if (err == EINVAL || err == EMSGSIZE) {
            lowered = segment > 0 ? segment - 1 : 0;
        } else {
            return false;
        }
        loweredAt_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
        current_.store(std::min(lowered, current_.load(std::memory_order_relaxed)),
                       std::memory_order_relaxed);
        return true;
    }

  private:
    const size_t full_;
    std::atomic<size_t> current_;
    std::atomic<int64_t> loweredAt_{0};  // ticks of Clock
};

}  // namespace pelix
