// SPDX-License-Identifier: GPL-3.0-or-later
// Random blur: a motion blur whose length and direction follow a five-octave
// simplex noise field, so the streaks wander across the picture.
#include "engine/blur_kernels.h"

#include "engine/effect_params.h"
#include "engine/line_walk.h"
#include "engine/plane_copy.h"
#include "engine/row_parallel.h"
#include "engine/simplex_noise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct NoiseField {
    float frequency;   // f
    float offsetX;     // ox
    float offsetY;     // oy
    float baseAngle;   // θa, radians
};

NoiseField noiseField(float smoothness, float angle) {
    float c = smoothness / 100.0f;
    float frequency = (0.25f * c + 2.0f * (1.0f - c)) / 50.0f * previewScale;
    float seed = currentEffectParams->randomSeed;
    double theta = static_cast<double>(angle) / 180.0 * static_cast<double>(kKernelPi);
    return {frequency, 123.456f * seed, 112.334f * seed, static_cast<float>(theta)};
}

// The new value of pixel (j, i) whose five-octave noise is octaves, or -1 to keep it.
inline int32_t randomPixel(const uint8_t* copy, int32_t width, int32_t height, int32_t j, int32_t i, float octaves,
                           const NoiseField& field, float length) {
    float v = octaves / 1.5f;
    int32_t samples = static_cast<int32_t>((v + 1.0f) * 0.5f * length);
    if (samples <= 0) return -1;
    // One sample is the pixel itself, whatever the direction.
    if (samples == 1) return copy[static_cast<size_t>(i) * width + j];
    float e = static_cast<float>(samples);
    int32_t dx = static_cast<int32_t>(e), dy = 0;
    // At angle 0, theta is a finite number times 0, so ±0: its cosine is 1 and
    // its sine ±0 exactly, and dx, dy are e and 0 without the call.
    if (field.baseAngle != 0.0f) {
        float theta = (v * length / 70.0f + 1.0f) * field.baseAngle;
        dx = static_cast<int32_t>(std::cos(theta) * e);
        dy = static_cast<int32_t>(std::sin(theta) * e);
    }
    return walkLineMean(copy, width, height, j, i, lineWalk(dx, dy), samples);
}

// The kernel once: the noise of each row from the policy, then each pixel's walk.
template <class Noise, class Schedule>
void randomBlur(uint8_t* plane, int32_t width, int32_t height, float length, float smoothness, float angle) {
    if (!plane || width < 1 || height < 1) return;
    auto copy = copyPlane(plane, planeSize(width, height));
    if (!copy) return;
    const NoiseField field = noiseField(smoothness, angle);
    std::vector<float> nx(width);
    for (int32_t j = 0; j < width; ++j) nx[j] = field.frequency * (field.offsetX + static_cast<float>(j));
    const uint8_t* src = copy.get();
    Schedule{}(
        height,
        [&](int32_t firstRow, int32_t endRow) {
            std::vector<float> ny(width), octaves(width);
            Noise noise;
            for (int32_t i = firstRow; i < endRow; ++i) {
                std::fill(ny.begin(), ny.end(), field.frequency * (field.offsetY + static_cast<float>(i)));
                noise.octaves5(nx.data(), ny.data(), octaves.data(), width);
                uint8_t* row = plane + static_cast<size_t>(i) * width;
                for (int32_t j = 0; j < width; ++j) {
                    int32_t mean = randomPixel(src, width, height, j, i, octaves[j], field, length);
                    if (mean >= 0) row[j] = static_cast<uint8_t>(mean);
                }
            }
        },
        8);
}

}   // namespace

void scalar::randomBlurPlane(uint8_t* plane, int32_t width, int32_t height, float length, float smoothness,
                             float angle) {
    randomBlur<scalar::SimplexRows, scalar::RowSchedule>(plane, width, height, length, smoothness, angle);
}

// Fast: the noise of a whole row in vector lanes, rows over the cores.
void randomBlurPlane(uint8_t* plane, int32_t width, int32_t height, float length, float smoothness, float angle) {
    randomBlur<SimplexRows, RowSchedule>(plane, width, height, length, smoothness, angle);
}
