#pragma once

#include <cstdint>

namespace pelix {

// Milliseconds since the system started, counting time spent suspended. Unlike the wall clock it
// never steps, so the tunnel's silences and fragment ages are measured on it; and unlike a plain
// monotonic clock it keeps running through a suspend, so a long sleep still counts as silence.
int64_t BootMillis();

}  // namespace pelix
