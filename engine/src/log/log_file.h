#pragma once

#include <string>

#include "common/error.h"

namespace pelix::log {

// Opens (creating it if missing) the file at `path` for appending lines with FdWriter, not
// inherited by child processes; fails with "open <path>: <reason>".
Result<int> OpenLogFile(const std::string& path);

}  // namespace pelix::log
