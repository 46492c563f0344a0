#include "window_metrics.h"

#include <cstdint>

namespace host {

int scaledLength(int logical, unsigned dpi) {
    if (dpi == 0) dpi = kBaseDpi;
    // In 64 bits: the product of a large length and a DPI may not fit in an int. Division
    // truncates towards zero, as the system's conversion does.
    return static_cast<int>(static_cast<int64_t>(logical) * dpi / kBaseDpi);
}

PixelRect outerRect(int x, int y, int width, int height, unsigned dpi) {
    return {scaledLength(x, dpi), scaledLength(y, dpi), scaledLength(width, dpi),
            scaledLength(height, dpi)};
}

}  // namespace host
