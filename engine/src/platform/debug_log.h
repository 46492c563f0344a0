#pragma once

#include <functional>
#include <string>

namespace pelix {

// Lines for the engine's log at debug level from platform code that runs without a logger of
// its own (the system's monitors). The library installs the sink once per process; without one
// the lines go nowhere.
using DebugLogSink = std::function<void(const std::string&)>;
void SetPlatformDebugLog(DebugLogSink sink);
void PlatformDebugLog(const std::string& line);

}  // namespace pelix
