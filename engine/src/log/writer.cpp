/*
 * Loops over write(2) under a mutex until the whole line is out, so a partial write cannot let
 * another thread's line in between.
 */
#include "log/writer.h"

#include <unistd.h>

#include <cerrno>

namespace pelix::log {

FdWriter::~FdWriter() {
    if (owned_) ::close(fd_);
}

void FdWriter::write(std::string_view line) {
    std::lock_guard lock(mu_);
    while (!line.empty()) {
        const ssize_t n = ::write(fd_, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to report a failing log sink
        line.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace pelix::log
