// SPDX-License-Identifier: GPL-3.0-or-later
// The digital-line walk of the motion and random blurs: from a pixel, one major
// step per sample along the slope of (dx, dy), stopping at the plane's border.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct LineWalk {
    int32_t majorX, majorY, minorX, minorY;
    int32_t longSide, shortSide;   // M and m
};

inline LineWalk lineWalk(int32_t dx, int32_t dy) {
    int32_t ax = std::abs(dx), ay = std::abs(dy);
    int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    if (ay > ax) return {0, sy, sx, 0, ay, ax};
    return {sx, 0, 0, sy, ax, ay};
}

// The first decision of a walk.
inline int32_t firstDecision(const LineWalk& walk) { return 2 * walk.shortSide - walk.longSide; }

// One step of the walk from (x, y): a minor step when the decision calls for
// one, then the major step.
inline void stepLine(const LineWalk& walk, int32_t& x, int32_t& y, int32_t& decision) {
    if (decision >= 0 && walk.longSide != 0) {
        x += walk.minorX;
        y += walk.minorY;
        decision -= 2 * walk.longSide;
    }
    x += walk.majorX;
    y += walk.majorY;
    decision += 2 * walk.shortSide;
}

// The mean of up to samples pixels of copy from (j, i), or -1 when the pixel
// keeps its value (no sample asked for).
inline int32_t walkLineMean(const uint8_t* copy, int32_t width, int32_t height, int32_t j, int32_t i,
                            const LineWalk& walk, int32_t samples) {
    if (samples <= 0) return -1;
    int32_t decision = firstDecision(walk);
    // Sample k lies at most k pixels from (j, i) on either axis: when that
    // square stays inside, every sample is taken and no bound needs testing.
    const int32_t reach = samples - 1;
    if (j >= reach && i >= reach && j < width - reach && i < height - reach) {
        const ptrdiff_t major = static_cast<ptrdiff_t>(walk.majorY) * width + walk.majorX;
        const ptrdiff_t minor = static_cast<ptrdiff_t>(walk.minorY) * width + walk.minorX;
        ptrdiff_t at = static_cast<ptrdiff_t>(i) * width + j;
        int32_t sum = 0;
        for (int32_t k = 0; k < samples; ++k) {
            sum += copy[at];
            if (decision >= 0 && walk.longSide != 0) {
                at += minor;
                decision -= 2 * walk.longSide;
            }
            at += major;
            decision += 2 * walk.shortSide;
        }
        return sum / samples;
    }
    int32_t x = j, y = i, sum = 0, count = 0;
    while (count < samples) {
        sum += copy[static_cast<size_t>(y) * width + x];
        ++count;
        stepLine(walk, x, y, decision);
        if (x < 0 || x >= width || y < 0 || y >= height) break;
    }
    return sum / count;
}
