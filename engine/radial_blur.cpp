// Radial (spin) blur: each pixel becomes the mean of weighted four-neighbour
// samples on an arc around the effect centre.
#include "engine/blur_kernels.h"

#include "engine/plane_copy.h"
#include "engine/row_parallel.h"

#include <algorithm>
#include <cmath>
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

}  // namespace

int32_t sampleWeighted4(const uint8_t* plane, int32_t height, int32_t width, float x, float y) {
    int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
    if (xi >= width || yi >= height || xi < -1 || yi < -1) return 0;
    if (xi == -1) return plane[static_cast<size_t>(yi == -1 ? 0 : yi) * width];
    if (yi == -1) return plane[xi];
    const uint8_t* p = plane + static_cast<size_t>(yi) * width + xi;
    if (xi == width - 1 || yi == height - 1) return p[0];
    float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
    float w00 = 2.0f - fx - fy, w10 = 1.0f + fx - fy, w01 = 1.0f - fx + fy, w11 = fx + fy;
    w00 *= w00;
    w10 *= w10;
    w01 *= w01;
    w11 *= w11;
    float sum = w00 + w10 + w01 + w11;
    if (sum != 0.0f) {
        w00 /= sum;
        w10 /= sum;
        w01 /= sum;
        w11 /= sum;
    }
    return static_cast<int32_t>(w00 * p[0] + w10 * p[1] + w01 * p[width] + w11 * p[width + 1] + 0.5f);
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
                if (y < 0 || y >= h || x < 0 || x >= w) continue;
                sum += sampleWeighted4(copy.get(), height, width, x, y);
                ++count;
            }
            if (count > 0) plane[static_cast<size_t>(i) * width + j] = static_cast<uint8_t>(sum / count);
        }
    }
}

// Fast: samples outer and pixels inner, so the arithmetic of a whole row runs in
// vector lanes (the neighbours are read from a copy padded by a row, which
// keeps the loop branch-free), and rows spread over the cores.
void radialBlurPlane(uint8_t* plane, int32_t width, int32_t height, float angle, float cx, float cy) {
    if (!plane || width < 1 || height < 1) return;
    auto copy = copyPlane(plane, planeSize(width, height), static_cast<size_t>(width) + 1);
    if (!copy) return;
    ArcSamples arc = arcSamples(width, height, angle, cx, cy);
    if (arc.count <= 0) return;
    std::vector<float> dj(width);
    for (int32_t j = 0; j < width; ++j) dj[j] = static_cast<float>(j) - cx;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const uint8_t* src = copy.get();
    forEachRowRange(height, [&](int32_t firstRow, int32_t endRow) {
        std::vector<int32_t> sums(width), counts(width);
        for (int32_t i = firstRow; i < endRow; ++i) {
            std::fill(sums.begin(), sums.end(), 0);
            std::fill(counts.begin(), counts.end(), 0);
            const float di = static_cast<float>(i) - cy;
            for (int32_t k = 0; k < arc.count; ++k) {
                const float c = arc.cosines[k], s = arc.sines[k];
                const float diC = di * c, diS = di * s;
                int32_t* sum = sums.data();
                int32_t* count = counts.data();
                for (int32_t j = 0; j < width; ++j) {
                    float y = cy + dj[j] * s + diC;
                    float x = cx + dj[j] * c - diS;
                    bool inside = (y >= 0.0f) & (y < h) & (x >= 0.0f) & (x < w);
                    x = inside ? x : 0.0f;
                    y = inside ? y : 0.0f;
                    int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
                    float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
                    float w00 = 2.0f - fx - fy, w10 = 1.0f + fx - fy, w01 = 1.0f - fx + fy, w11 = fx + fy;
                    w00 *= w00;
                    w10 *= w10;
                    w01 *= w01;
                    w11 *= w11;
                    float total = w00 + w10 + w01 + w11;
                    bool divide = total != 0.0f;
                    w00 = divide ? w00 / total : w00;
                    w10 = divide ? w10 / total : w10;
                    w01 = divide ? w01 / total : w01;
                    w11 = divide ? w11 / total : w11;
                    int32_t at = yi * width + xi;
                    float p00 = src[at], p10 = src[at + 1], p01 = src[at + width], p11 = src[at + width + 1];
                    int32_t weighted = static_cast<int32_t>(w00 * p00 + w10 * p10 + w01 * p01 + w11 * p11 + 0.5f);
                    bool edge = (xi == width - 1) | (yi == height - 1);
                    int32_t value = edge ? src[at] : weighted;
                    sum[j] += inside ? value : 0;
                    count[j] += inside ? 1 : 0;
                }
            }
            uint8_t* row = plane + static_cast<size_t>(i) * width;
            for (int32_t j = 0; j < width; ++j)
                if (counts[j] > 0) row[j] = static_cast<uint8_t>(sums[j] / counts[j]);
        }
    });
}
