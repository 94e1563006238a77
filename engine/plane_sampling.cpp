// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/plane_sampling.h"

#include "engine/effect_params.h"
#include "engine/progress.h"

// Any nonzero quietProgress suppresses the report entirely; no fraction is computed or posted.
void reportProgressUnlessQuiet(float done, float total) {
    if (quietProgress == 0) reportProgress(nullptr, done, total);
}

void rgbToHls(int32_t r, int32_t g, int32_t b, int32_t* hue, int32_t* lightness, int32_t* saturation) {
    // Worked through for pure red (255, 0, 0): M = 255, m = 0, s = 255, so lightness = 61455 / 510
    // = 120, saturation = 61327 / 255 = 240, and with gd = bd = 40 the hue is 0.
    constexpr int32_t kHlsMax = 240, kRgbMax = 255, kUndefinedHue = kHlsMax * 2 / 3;
    int32_t M = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int32_t m = r < g ? (r < b ? r : b) : (g < b ? g : b);
    int32_t s = M + m;
    *lightness = (s * kHlsMax + kRgbMax) / (2 * kRgbMax);
    if (M == m) {
        *saturation = 0;
        *hue = kUndefinedHue;
        return;
    }
    int32_t d = M - m;
    // Saturation divides by s up to 256, otherwise by 510 − s; adding half the divisor first
    // rounds to nearest.
    if (s <= kRgbMax + 1)
        *saturation = (d * kHlsMax + s / 2) / s;
    else
        *saturation = (d * kHlsMax + (2 * kRgbMax - s) / 2) / (2 * kRgbMax - s);
    // Each component's distance from the maximum is scaled to 40 steps (240 / 6), rounded.
    int32_t rd = ((M - r) * (kHlsMax / 6) + d / 2) / d;
    int32_t gd = ((M - g) * (kHlsMax / 6) + d / 2) / d;
    int32_t bd = ((M - b) * (kHlsMax / 6) + d / 2) / d;
    int32_t h;
    if (r == M)
        h = bd - gd;
    else if (g == M)
        h = kHlsMax / 3 + rd - bd;
    else
        h = 2 * kHlsMax / 3 + gd - rd;
    // Wraps a difference such as bd − gd below zero back into the 0 to 240 range.
    if (h < 0) h += kHlsMax;
    if (h > kHlsMax) h -= kHlsMax;
    *hue = h;
}

float samplePlaneAt(const uint8_t* plane, int32_t width, int32_t height, float x, float y) {
    int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
    if (xi < 0 || xi >= width || yi < 0 || yi >= height) return 0;
    const uint8_t* p = plane + static_cast<int64_t>(yi) * width + xi;
    // The last row or column has no right or lower neighbour to blend, so its pixel is returned as
    // is.
    if (xi == width - 1 || yi == height - 1) return *p;
    float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
    float top = p[0] * (1 - fx) + fx * p[1];
    float bottom = p[width] * (1 - fx) + fx * p[width + 1];
    return static_cast<float>((1.0 - fy) * top + static_cast<double>(fy) * bottom);
}
