#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/system_error_windows.h"
#include "log/log_file.h"

namespace pelix::log {

// The path is UTF-8, as every text of the engine; binary mode keeps line ends as written.
Result<int> OpenLogFile(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    const int fd =
        wide.empty()
            ? -1
            : ::_wopen(wide.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return Error("open " + path + ": " + (wide.empty() ? "not UTF-8" : std::strerror(errno)));
    return fd;
}

}  // namespace pelix::log
