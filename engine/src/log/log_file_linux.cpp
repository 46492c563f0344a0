/*
 * Opens a log file in append mode, so earlier lines survive and each write lands at its end.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "log/log_file.h"

namespace pelix::log {

Result<int> OpenLogFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
    return fd;
}

}  // namespace pelix::log
