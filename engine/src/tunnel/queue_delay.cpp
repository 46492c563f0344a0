/*
 * Decides packet by packet whether to drop, and tells which packets carry TCP data. Each
 * ShouldDrop call first works out whether the wait has stayed at or above target for an interval,
 * then enters, continues or leaves the dropping state accordingly.
 */
#include "tunnel/queue_delay.h"

#include <cmath>

namespace pelix {

bool QueueDelayControl::ShouldDrop(std::chrono::nanoseconds queued, Clock::time_point now) {
    bool standing = false;
    if (queued < settings_.target) {
        // One short wait restarts the interval; an unknown wait is negative and so counts as
        // short.
        firstAbove_ = {};
    } else if (firstAbove_ == Clock::time_point{}) {
        firstAbove_ = now + settings_.interval;
    } else if (now >= firstAbove_) {
        standing = true;
    }

    if (dropping_) {
        if (!standing) {
            dropping_ = false;
            return false;
        }
        if (now < dropNext_) return false;
        ++count_;
        // Counted from the planned time, not from `now`, so late calls do not stretch the
        // schedule.
        dropNext_ = nextDrop(dropNext_);
        return drop();
    }
    if (!standing) return false;
    // Back into dropping soon after leaving it: the queue came back, start near the old rate.
    const bool recent = count_ > 2 && now - dropNext_ < 16 * settings_.interval;
    // A count of 10 resumes at 8, so with a 20 ms interval the next drop follows after about 7 ms
    // instead of 20. Requiring more than 2 keeps the result at least 1, which nextDrop divides by.
    count_ = recent ? count_ - 2 : 1;
    dropping_ = true;
    dropNext_ = nextDrop(now);
    return drop();
}

QueueDelayControl::Clock::time_point QueueDelayControl::nextDrop(Clock::time_point from) const {
    const auto step = std::chrono::duration_cast<Clock::duration>(
        settings_.interval / std::sqrt(static_cast<double>(count_)));
    return from + step;
}

bool QueueDelayControl::drop() {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool CarriesTcpData(const uint8_t* packet, size_t len) {
    constexpr uint8_t kTcp = 6;
    if (len < 1) return false;
    size_t ipHeader = 0, total = 0;
    uint8_t protocol = 0;
    switch (packet[0] >> 4) {
        case 4:
            if (len < 20) return false;
            ipHeader = static_cast<size_t>(packet[0] & 0x0f) * 4;
            total = static_cast<size_t>(packet[2]) << 8 | packet[3];
            protocol = packet[9];
            break;
        case 6:
            if (len < 40) return false;
            ipHeader = 40;
            total = 40 + (static_cast<size_t>(packet[4]) << 8 | packet[5]);
            protocol = packet[6];  // extension headers: not taken for TCP
            break;
        default:
            return false;
    }
    // Guarantees that the fixed 20 bytes of the TCP header are there before its length is read.
    if (protocol != kTcp || total > len || ipHeader + 20 > total) return false;
    const size_t tcpHeader = static_cast<size_t>(packet[ipHeader + 12] >> 4) * 4;
    // Uses the IP header's length, not `len`, so trailing bytes do not count as data: a total of
    // 40 with two 20-byte headers is a pure ACK.
    return total > ipHeader + tcpHeader;
}

}  // namespace pelix
