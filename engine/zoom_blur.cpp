// SPDX-License-Identifier: GPL-3.0-or-later
// Zoom blur: each pixel becomes the mean of the nearest pixels on the line from
// it towards the effect centre, each 1.5 % of its distance closer.
#include "engine/blur_kernels.h"

#include "engine/plane_copy.h"
#include "engine/row_parallel.h"

#include <algorithm>
#include <vector>

namespace {

inline float zoomScale(int32_t k) { return static_cast<float>(k) * -0.015f + 1.0f; }

inline int32_t zoomedCoordinate(int32_t v, float centre, float scale) {
    return static_cast<int32_t>((static_cast<float>(v) - centre) * scale + centre);
}

}   // namespace

void scalar::zoomBlurPlane(uint8_t* plane, int32_t width, int32_t height, float strength, float cx, float cy) {
    if (!plane || width < 1 || height < 1) return;
    int32_t n = static_cast<int32_t>(0.5f * strength);
    if (n <= 0) return;
    auto copy = copyPlane(plane, planeSize(width, height));
    if (!copy) return;
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            int32_t sum = 0, count = 0;
            for (int32_t k = 0; k < n; ++k) {
                float e = zoomScale(k);
                int32_t y = zoomedCoordinate(i, cy, e);
                if (y < 0 || y >= height) break;
                int32_t x = zoomedCoordinate(j, cx, e);
                if (x < 0 || x >= width) break;
                sum += copy[static_cast<size_t>(y) * width + x];
                ++count;
            }
            if (count > 0) plane[static_cast<size_t>(i) * width + j] = static_cast<uint8_t>(sum / count);
        }
    }
}

// Fast: the sample columns of every (sample, column) pair and the number of
// samples each column allows are tabled once; a row then knows how many samples
// its own rows allow, and its inner loop is a gather and an add.
void zoomBlurPlane(uint8_t* plane, int32_t width, int32_t height, float strength, float cx, float cy) {
    if (!plane || width < 1 || height < 1) return;
    int32_t n = static_cast<int32_t>(0.5f * strength);
    if (n <= 0) return;
    auto copy = copyPlane(plane, planeSize(width, height));
    if (!copy) return;
    // columns[k·width + j]: the sample column; columnSamples[j]: samples before one leaves the plane.
    std::vector<int32_t> columns(static_cast<size_t>(n) * width), columnSamples(width, n);
    for (int32_t k = 0; k < n; ++k) {
        float e = zoomScale(k);
        for (int32_t j = 0; j < width; ++j) {
            int32_t x = zoomedCoordinate(j, cx, e);
            if ((x < 0 || x >= width) && columnSamples[j] > k) columnSamples[j] = k;
            columns[static_cast<size_t>(k) * width + j] = std::clamp(x, 0, width - 1);
        }
    }
    const uint8_t* src = copy.get();
    forEachRowRange(height, [&](int32_t firstRow, int32_t endRow) {
        std::vector<int32_t> sums(width);
        for (int32_t i = firstRow; i < endRow; ++i) {
            // The row is tested before the column, so a row outside ends the walk for every column.
            int32_t rowSamples = n;
            for (int32_t k = 0; k < n; ++k) {
                int32_t y = zoomedCoordinate(i, cy, zoomScale(k));
                if (y < 0 || y >= height) {
                    rowSamples = k;
                    break;
                }
            }
            if (rowSamples == 0) continue;
            std::fill(sums.begin(), sums.end(), 0);
            for (int32_t k = 0; k < rowSamples; ++k) {
                const uint8_t* sampleRow = src + static_cast<size_t>(zoomedCoordinate(i, cy, zoomScale(k))) * width;
                const int32_t* column = columns.data() + static_cast<size_t>(k) * width;
                int32_t* sum = sums.data();
                for (int32_t j = 0; j < width; ++j) sum[j] += columnSamples[j] > k ? sampleRow[column[j]] : 0;
            }
            uint8_t* row = plane + static_cast<size_t>(i) * width;
            for (int32_t j = 0; j < width; ++j) {
                int32_t count = std::min(rowSamples, columnSamples[j]);
                if (count > 0) row[j] = static_cast<uint8_t>(sums[j] / count);
            }
        }
    });
}
