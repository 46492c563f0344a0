#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "common/boot_clock.h"
#include "log/logger.h"

namespace pelix::log {

// Keeps a line that may repeat for every packet from flooding the log (and from slowing the data
// threads that write it): the first one goes out, then at most one per interval, which carries the
// number held back since the last one written. Safe for several threads.
class LineThrottle {
  public:
    using Clock = std::function<int64_t()>;  // milliseconds

    explicit LineThrottle(std::chrono::milliseconds interval = std::chrono::seconds(10),
                          Clock now = BootMillis)
        : intervalMs_(interval.count()), now_(std::move(now)) {}

    // The number of lines held back before this one when it is to be written now; nothing when
    // it is to be held back.
    std::optional<uint64_t> Admit() {
        const int64_t now = now_();
        std::lock_guard lock(mu_);
        if (lastWritten_ && now - *lastWritten_ < intervalMs_) {
            ++held_;
            return std::nullopt;
        }
        lastWritten_ = now;
        const uint64_t held = held_;
        held_ = 0;
        return held;
    }

  private:
    const int64_t intervalMs_;
    const Clock now_;
    std::mutex mu_;
    std::optional<int64_t> lastWritten_;
    uint64_t held_ = 0;
};

// An error line through `throttle`; one written after others were held back says how many.
template <class... P>
void ErrorThrottled(const Logger& logger, LineThrottle& throttle, const P&... parts) {
    const auto held = throttle.Admit();
    if (!held) return;
    if (*held == 0) {
        logger.Error(parts...);
    } else {
        logger.Error(parts..., "suppressed", *held);
    }
}

}  // namespace pelix::log
