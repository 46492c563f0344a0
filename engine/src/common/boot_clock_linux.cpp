/*
 * Reads CLOCK_BOOTTIME, truncated to whole milliseconds: 2 s and 345,678,901 ns give 2345.
 */
#include "common/boot_clock.h"

#include <ctime>

namespace pelix {

int64_t BootMillis() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace pelix
