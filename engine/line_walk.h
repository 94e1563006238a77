// The digital-line walk of the motion and random blurs: from a pixel, one major
// step per sample along the slope of (dx, dy), stopping at the plane's border.
#pragma once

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

// The mean of up to samples pixels of copy from (j, i), or -1 when the pixel
// keeps its value (no sample asked for).
inline int32_t walkLineMean(const uint8_t* copy, int32_t width, int32_t height, int32_t j, int32_t i,
                            const LineWalk& walk, int32_t samples) {
    if (samples <= 0) return -1;
    int32_t decision = 2 * walk.shortSide - walk.longSide;
    int32_t x = j, y = i, sum = 0, count = 0;
    while (count < samples) {
        int32_t nx = x, ny = y;
        if (decision >= 0 && walk.longSide != 0) {
            nx += walk.minorX;
            ny += walk.minorY;
            decision -= 2 * walk.longSide;
        }
        nx += walk.majorX;
        ny += walk.majorY;
        sum += copy[static_cast<size_t>(y) * width + x];
        ++count;
        if (nx < 0 || nx >= width || ny < 0 || ny >= height) break;
        x = nx;
        y = ny;
        decision += 2 * walk.shortSide;
    }
    return sum / count;
}
