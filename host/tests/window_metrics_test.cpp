#include "window_metrics.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* scaling;
    unsigned dpi;
    host::PixelRect window;   // of the logical origin (10, 10) and size 1200 by 800
    int minWidth, minHeight;  // of the logical minimum 760 by 560
};

// The main window's outer geometry and smallest size at the usual display scalings: fractions
// are cut, not rounded, and an unreadable DPI counts as 100 %.
TEST(WindowMetrics, MainWindowFollowsTheMonitorScaling) {
    const Case cases[] = {
        {"100 %", 96, {10, 10, 1200, 800}, 760, 560},
        {"125 %", 120, {12, 12, 1500, 1000}, 950, 700},
        {"150 %", 144, {15, 15, 1800, 1200}, 1140, 840},
        {"175 %", 168, {17, 17, 2100, 1400}, 1330, 980},
        {"unreadable", 0, {10, 10, 1200, 800}, 760, 560},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scaling);
        EXPECT_EQ(host::outerRect(10, 10, 1200, 800, c.dpi), c.window);
        EXPECT_EQ(host::scaledLength(760, c.dpi), c.minWidth);
        EXPECT_EQ(host::scaledLength(560, c.dpi), c.minHeight);
    }
}

}  // namespace
