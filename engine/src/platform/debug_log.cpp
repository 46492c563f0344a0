/*
 * Passes lines to one process-wide sink guarded by a mutex.
 */
#include "platform/debug_log.h"

#include <mutex>
#include <utility>

namespace pelix {
namespace {

std::mutex mu;
DebugLogSink current;

}  // namespace

void SetPlatformDebugLog(DebugLogSink sink) {
    std::lock_guard lock(mu);
    current = std::move(sink);
}

void PlatformDebugLog(const std::string& line) {
    DebugLogSink sink;
    {
        std::lock_guard lock(mu);
        // Copied so the call runs unlocked; a sink may then install another without deadlock.
        sink = current;
    }
    if (sink) sink(line);
}

}  // namespace pelix
