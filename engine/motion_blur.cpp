// SPDX-License-Identifier: GPL-3.0-or-later
// Motion blur: a one-sided mean of the pixels ahead of each pixel along one
// direction, the same digital line for the whole plane.
#include "engine/blur_kernels.h"

#include "engine/effect_params.h"
#include "engine/line_walk.h"
#include "engine/plane_copy.h"
#include "engine/row_parallel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct MotionLine {
    int32_t samples;   // E
    int32_t dx, dy;
};

MotionLine motionLine(float length, float angle) {
    double theta = static_cast<double>(angle) / 180.0 * static_cast<double>(kKernelPi);
    float c = static_cast<float>(std::cos(theta)), s = static_cast<float>(std::sin(theta));
    int32_t samples = static_cast<int32_t>(length / (2.0f * previewScale));
    float e = static_cast<float>(samples);
    return {samples, static_cast<int32_t>(c * e), static_cast<int32_t>(s * e)};
}

// Offsets of the walk's samples from the pixel; they do not depend on the pixel.
void walkOffsets(const MotionLine& line, std::vector<int32_t>& ox, std::vector<int32_t>& oy) {
    LineWalk walk = lineWalk(line.dx, line.dy);
    ox.resize(line.samples);
    oy.resize(line.samples);
    int32_t decision = firstDecision(walk), x = 0, y = 0;
    for (int32_t k = 0; k < line.samples; ++k) {
        ox[k] = x;
        oy[k] = y;
        stepLine(walk, x, y, decision);
    }
}

// Number of leading offsets that stay inside [0, size) from v. The offsets move
// one way only, so the walk leaves the plane for good at the first one outside.
int32_t samplesInside(const std::vector<int32_t>& offsets, int32_t v, int32_t size) {
    int32_t k = 0, n = static_cast<int32_t>(offsets.size());
    while (k < n && v + offsets[k] >= 0 && v + offsets[k] < size) ++k;
    return k;
}

template <typename Sum>
void motionRows(uint8_t* plane, const uint8_t* src, int32_t width, int32_t height, const std::vector<int32_t>& ox,
                const std::vector<int32_t>& oy, const std::vector<int32_t>& columnSamples, int32_t firstRow,
                int32_t endRow) {
    std::vector<Sum> sums(width);
    for (int32_t i = firstRow; i < endRow; ++i) {
        int32_t rowSamples = samplesInside(oy, i, height);
        std::fill(sums.begin(), sums.end(), Sum(0));
        for (int32_t k = 0; k < rowSamples; ++k) {
            // Columns whose walk is still inside at sample k: one run, since the offsets are monotone.
            int32_t first = std::max(0, -ox[k]), end = std::min(width, width - ox[k]);
            const uint8_t* sampleRow = src + static_cast<size_t>(i + oy[k]) * width;
            const int32_t shift = ox[k];
            Sum* sum = sums.data();
            for (int32_t j = first; j < end; ++j) sum[j] = static_cast<Sum>(sum[j] + sampleRow[j + shift]);
        }
        uint8_t* row = plane + static_cast<size_t>(i) * width;
        for (int32_t j = 0; j < width; ++j) {
            int32_t count = std::min(rowSamples, columnSamples[j]);
            // Exact: a double quotient of integers below 2^31 never rounds across a whole number.
            row[j] = static_cast<uint8_t>(static_cast<double>(sums[j]) / count);
        }
    }
}

}   // namespace

void scalar::motionBlurPlane(uint8_t* plane, int32_t width, int32_t height, float length, float angle) {
    if (!plane || width < 1 || height < 1) return;
    auto copy = copyPlane(plane, planeSize(width, height));
    if (!copy) return;
    MotionLine line = motionLine(length, angle);
    LineWalk walk = lineWalk(line.dx, line.dy);
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            int32_t mean = walkLineMean(copy.get(), width, height, j, i, walk, line.samples);
            if (mean >= 0) plane[static_cast<size_t>(i) * width + j] = static_cast<uint8_t>(mean);
        }
    }
}

// Fast: the walk is the same offsets for every pixel, so a row is the sum of
// shifted sample rows (a plain vector add, 16-bit while it cannot overflow),
// divided by the count that the row and the column allow; rows over the cores.
void motionBlurPlane(uint8_t* plane, int32_t width, int32_t height, float length, float angle) {
    if (!plane || width < 1 || height < 1) return;
    MotionLine line = motionLine(length, angle);
    if (line.samples <= 0) return;
    auto copy = copyPlane(plane, planeSize(width, height));
    if (!copy) return;
    std::vector<int32_t> ox, oy;
    walkOffsets(line, ox, oy);
    std::vector<int32_t> columnSamples(width);
    for (int32_t j = 0; j < width; ++j) columnSamples[j] = samplesInside(ox, j, width);
    const uint8_t* src = copy.get();
    bool narrow = line.samples <= 65535 / 255;
    forEachRowRange(height, [&](int32_t firstRow, int32_t endRow) {
        if (narrow)
            motionRows<uint16_t>(plane, src, width, height, ox, oy, columnSamples, firstRow, endRow);
        else
            motionRows<int32_t>(plane, src, width, height, ox, oy, columnSamples, firstRow, endRow);
    });
}
