// SPDX-License-Identifier: GPL-3.0-or-later
// Radial (spin) blur: each pixel becomes the mean of weighted four-neighbour
// samples on an arc around the effect centre.
#include "engine/blur_kernels.h"

#include "engine/fast_path.h"
#include "engine/plane_copy.h"
#include "engine/row_parallel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kRadialTableSize = 3600;   // a tenth of a degree per entry

struct ArcSamples {
    int32_t count = 0;            // n; nothing changes when it is 0 or less
    std::vector<float> cosines;   // per sample, from the tables
    std::vector<float> sines;
};

// The sample angles are the same for every pixel: n of them over the angle,
// each truncated to the tenth-of-a-degree grid of the tables.
ArcSamples arcSamples(int32_t width, int32_t height, float angle, float cx, float cy) {
    ArcSamples arc;
    std::vector<float> cosTable(kRadialTableSize), sinTable(kRadialTableSize);
    for (int32_t k = 0; k < kRadialTableSize; ++k) {
        float a = static_cast<float>(k) * kKernelPi / 1800.0f;
        cosTable[k] = std::cos(a);
        sinTable[k] = std::sin(a);
    }
    int32_t e = static_cast<int32_t>(std::max(static_cast<float>(width) - cx, cx));
    int32_t g = static_cast<int32_t>(std::max(static_cast<float>(height) - cy, cy));
    float radius = std::sqrt(static_cast<float>(e * e + g * g));
    float rho = angle * 0.017453289f;
    int32_t n = static_cast<int32_t>(4.0f * rho * std::sqrt(static_cast<float>(static_cast<int32_t>(radius))) + 2.0f);
    arc.count = n;
    if (n <= 0) return arc;
    // With a single sample the step would be rho / 0: that sample lies at angle 0.
    float delta = n > 1 ? rho / static_cast<float>(n - 1) : 0.0f;
    float theta0 = n > 1 ? delta * static_cast<float>(n - 1) * -0.5f : 0.0f;
    arc.cosines.resize(n);
    arc.sines.resize(n);
    for (int32_t k = 0; k < n; ++k) {
        float theta = theta0 + static_cast<float>(k) * delta;
        int32_t t = static_cast<int32_t>(theta * 1800.0f / kKernelPi) % kRadialTableSize;
        if (t < 0) t += kRadialTableSize;
        arc.cosines[k] = cosTable[t];
        arc.sines[k] = sinTable[t];
    }
    return arc;
}

// The four weights before normalising, for the fractions fx, fy of a position.
struct FourWeights {
    float w00, w10, w01, w11;
    float total() const { return w00 + w10 + w01 + w11; }
    FourWeights over(float sum) const { return {w00 / sum, w10 / sum, w01 / sum, w11 / sum}; }
};

inline FourWeights fourWeights(float fx, float fy) {
    float w00 = 2.0f - fx - fy, w10 = 1.0f + fx - fy, w01 = 1.0f - fx + fy, w11 = fx + fy;
    return {w00 * w00, w10 * w10, w01 * w01, w11 * w11};
}

}   // namespace

int32_t sampleWeighted4(const uint8_t* plane, int32_t height, int32_t width, float x, float y) {
    int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
    if (xi >= width || yi >= height || xi < -1 || yi < -1) return 0;
    if (xi == -1) return plane[static_cast<size_t>(yi == -1 ? 0 : yi) * width];
    if (yi == -1) return plane[xi];
    const uint8_t* p = plane + static_cast<size_t>(yi) * width + xi;
    if (xi == width - 1 || yi == height - 1) return p[0];
    FourWeights w = fourWeights(x - static_cast<float>(xi), y - static_cast<float>(yi));
    const float sum = w.total();
    if (sum != 0.0f) w = w.over(sum);
    return static_cast<int32_t>(w.w00 * p[0] + w.w10 * p[1] + w.w01 * p[width] + w.w11 * p[width + 1] + 0.5f);
}

void scalar::radialBlurPlane(uint8_t* plane, int32_t width, int32_t height, float angle, float cx, float cy) {
    if (!plane || width < 1 || height < 1) return;
    auto copy = copyPlane(plane, planeSize(width, height));
    if (!copy) return;
    ArcSamples arc = arcSamples(width, height, angle, cx, cy);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (int32_t i = 0; i < height && arc.count > 0; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            int32_t sum = 0, count = 0;
            for (int32_t k = 0; k < arc.count; ++k) {
                float c = arc.cosines[k], s = arc.sines[k];
                float y = cy + (static_cast<float>(j) - cx) * s + (static_cast<float>(i) - cy) * c;
                float x = cx + (static_cast<float>(j) - cx) * c - (static_cast<float>(i) - cy) * s;
                if (!(y >= 0 && y < h && x >= 0 && x < w)) continue;
                sum += sampleWeighted4(copy.get(), height, width, x, y);
                ++count;
            }
            if (count > 0) plane[static_cast<size_t>(i) * width + j] = static_cast<uint8_t>(sum / count);
        }
    }
}

// One sample of the arc added for a whole row to the columns' sums and counts,
// branch-free in vector lanes (8 with AVX2): the selects are bit masks, and a
// position outside reads the copy's first pixels and adds nothing.
VECTOR_CLONES static void addArcSample(const uint8_t* __restrict src, int32_t width, int32_t height,
                                       const float* __restrict dj, float cx, float cy, float c, float s, float di,
                                       int32_t* __restrict sum, int32_t* __restrict count) {
    static_assert(std::endian::native == std::endian::little, "the first byte of a read is its low byte");
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float diC = di * c, diS = di * s;
    for (int32_t j = 0; j < width; ++j) {   // vector loop
        float y = cy + dj[j] * s + diC;
        float x = cx + dj[j] * c - diS;
        int32_t inside = (y >= 0.0f) & (y < h) & (x >= 0.0f) & (x < w);
        uint32_t keep = 0u - static_cast<uint32_t>(inside);
        x = std::bit_cast<float>(std::bit_cast<uint32_t>(x) & keep);
        y = std::bit_cast<float>(std::bit_cast<uint32_t>(y) & keep);
        int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
        // fx and fy lie in [0, 1), so (2 − fx − fy)² and the total are above 0:
        // the plain loop's zero test never fires and the division is unconditional.
        FourWeights weights = fourWeights(x - static_cast<float>(xi), y - static_cast<float>(yi));
        weights = weights.over(weights.total());
        // Each pair of neighbours in one 32-bit read, so the reads are vector gathers.
        const int32_t at = yi * width + xi;
        uint32_t top, bottom;
        std::memcpy(&top, src + at, sizeof top);
        std::memcpy(&bottom, src + at + width, sizeof bottom);
        const auto p00 = static_cast<int32_t>(top & 0xff), p10 = static_cast<int32_t>((top >> 8) & 0xff);
        const auto p01 = static_cast<int32_t>(bottom & 0xff), p11 = static_cast<int32_t>((bottom >> 8) & 0xff);
        const auto weighted =
            static_cast<int32_t>(weights.w00 * static_cast<float>(p00) + weights.w10 * static_cast<float>(p10) +
                                 weights.w01 * static_cast<float>(p01) + weights.w11 * static_cast<float>(p11) + 0.5f);
        // On the last row or column the sample is the pixel itself.
        const int32_t itself = -((xi == width - 1) | (yi == height - 1)), counted = -inside;
        const int32_t value = (p00 & itself) | (weighted & ~itself);
        sum[j] += value & counted;
        count[j] += inside;
    }
}

// Fast: samples outer and pixels inner, so a whole row runs in vector lanes
// (the neighbours are read from a copy padded by a row, which keeps the loop
// branch-free), and rows spread over the cores.
void radialBlurPlane(uint8_t* plane, int32_t width, int32_t height, float angle, float cx, float cy) {
    if (!plane || width < 1 || height < 1) return;
    // Padded so that the 32-bit reads of the last row's lower neighbours stay inside.
    auto copy = copyPlane(plane, planeSize(width, height), static_cast<size_t>(width) + 3);
    if (!copy) return;
    ArcSamples arc = arcSamples(width, height, angle, cx, cy);
    if (arc.count <= 0) return;
    std::vector<float> dj(width);
    for (int32_t j = 0; j < width; ++j) dj[j] = static_cast<float>(j) - cx;
    const uint8_t* src = copy.get();
    forEachRowRange(height, [&](int32_t firstRow, int32_t endRow) {
        std::vector<int32_t> sums(width), counts(width);
        for (int32_t i = firstRow; i < endRow; ++i) {
            std::fill(sums.begin(), sums.end(), 0);
            std::fill(counts.begin(), counts.end(), 0);
            const float di = static_cast<float>(i) - cy;
            for (int32_t k = 0; k < arc.count; ++k)
                addArcSample(src, width, height, dj.data(), cx, cy, arc.cosines[k], arc.sines[k], di, sums.data(),
                             counts.data());
            uint8_t* row = plane + static_cast<size_t>(i) * width;
            for (int32_t j = 0; j < width; ++j)
                if (counts[j] > 0) row[j] = static_cast<uint8_t>(sums[j] / counts[j]);
        }
    });
}
