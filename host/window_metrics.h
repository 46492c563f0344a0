#pragma once

// The main window's sizes as Windows counts them: in pixels of the outer window (frame and
// title bar included), from logical units of 1/96 inch at the monitor's DPI. Free of any
// system header, so the arithmetic is checked on every system.

namespace host {

inline constexpr unsigned kBaseDpi = 96;

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Logical units to pixels at `dpi`, truncated to whole pixels; a DPI of 0 (not readable)
// counts as the base DPI.
int scaledLength(int logical, unsigned dpi);

// The outer window for a logical origin and size, on a monitor of `dpi`.
PixelRect outerRect(int x, int y, int width, int height, unsigned dpi);

}  // namespace host
