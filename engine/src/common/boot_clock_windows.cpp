#include "common/boot_clock.h"

#include <windows.h>

namespace pelix {

// The tick count runs on through sleep and hibernation and never steps; its 10-16 ms grain is
// far below the silences and fragment ages measured on it.
int64_t BootMillis() {
    return static_cast<int64_t>(GetTickCount64());
}

}  // namespace pelix
