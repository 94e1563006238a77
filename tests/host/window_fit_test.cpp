// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/window_fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(WindowFit, TheAreaTheWindowWasMadeForKeepsItsScale) {
    struct Case {
        const char* name;
        double madeAt;
        int width, height;
        double scale, offsetX, offsetY;
    };
    // The window is made at lround(points × scale): 469 × 834 at 1.25, 656 × 1167 at 1.75.
    const Case kCases[] = {
        {"1.25 rounded up both ways", 1.25, 469, 834, 1.25, 0, 0},
        {"1.75 rounded down across", 1.75, 656, 1167, 1.75, 0, 0},
        {"a pixel wider still fits at 1.25", 1.25, 470, 834, 1.25, 0, 0},
        {"exact at 1", 1, 375, 667, 1, 0, 0},
        {"twice as tall keeps the width's scale, centred", 1.25, 469, 1668, 1.25, 0, 417},
        {"twice as tall at another width fits it", 1.25, 600, 1668, 1.6, 0, std::floor((1668 - 667 * 1.6) / 2)},
        {"maximised fits the height anew", 1.25, 1920, 1050, 1050 / 667.0,
         std::floor((1920 - 375 * (1050 / 667.0)) / 2), 0},
        {"smaller fits anew", 1.25, 375, 667, 1, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The interface is 375 × 667 points. At 469 × 1668 the width keeps 1.25, the interface is
        // 834 pixels tall, and (1668 − 834) / 2 = 417 centres it; at 1920 × 1050 the height's 1050
        // / 667 ≈ 1.574 is below the width's 5.12, so the height decides.
        WindowFit fit = fitInterface({375, 667}, c.madeAt, c.width, c.height);
        EXPECT_DOUBLE_EQ(fit.scale, c.scale);
        EXPECT_DOUBLE_EQ(fit.offsetX, c.offsetX);
        EXPECT_DOUBLE_EQ(fit.offsetY, c.offsetY);
        // The interface covers the area's middle to within a pixel at each edge.
        EXPECT_LT(fit.offsetX + 375 * fit.scale, c.width + 1.0);
        EXPECT_LT(fit.offsetY + 667 * fit.scale, c.height + 1.0);
    }
}

TEST(WindowFit, AnEmptyAreaLeavesTheDefault) {
    // A width of zero or below gives scale 1 and no offset, whatever the height.
    for (int w : {0, -1}) {
        WindowFit fit = fitInterface({375, 667}, 1.25, w, 834);
        EXPECT_EQ(fit.scale, 1);
        EXPECT_EQ(fit.offsetX, 0);
    }
}

}   // namespace
