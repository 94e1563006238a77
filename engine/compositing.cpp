// SPDX-License-Identifier: GPL-3.0-or-later
// Compositing through the mask, and the source brightness.
#include "engine/compositing.h"

#include "engine/effect_params.h"
#include "engine/fast_path.h"
#include "engine/row_parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

bool sameSize(const cv::Mat& a, const cv::Mat& b) { return a.cols == b.cols && a.rows == b.rows; }

}   // namespace

namespace {

// Refusals on standard output, as the composite has always reported them.
bool blendAccepts(const cv::Mat& base, const cv::Mat& overlay, const cv::Mat& mask) {
    if (!sameSize(overlay, base)) {
        std::fputs("sizes missmatch!!!!\n", stdout);
        return false;
    }
    if (base.data == nullptr || overlay.data == nullptr || mask.data == nullptr) {
        std::fputs("some byte = NULL !!!!\n", stdout);
        return false;
    }
    // Base is stepped by the overlay's pixel size, so a base with other pixels
    // would be read past its end.
    if (!sameSize(mask, base) || base.elemSize() != overlay.elemSize()) {
        std::fputs("sizes missmatch!!!!\n", stdout);
        return false;
    }
    return true;
}

// Row by row, so a matrix that is a view into a larger one is read correctly.
void blendRows(cv::Mat& base, const cv::Mat& overlay, const cv::Mat& mask, int firstRow, int endRow) {
    const size_t step = overlay.elemSize();
    const size_t maskStep = mask.elemSize();
    const size_t channels = std::min<size_t>(step, 3);   // the fourth byte carries no colour
    for (int y = firstRow; y < endRow; ++y) {
        uint8_t* b = base.ptr<uint8_t>(y);
        const uint8_t* o = overlay.ptr<uint8_t>(y);
        const uint8_t* m = mask.ptr<uint8_t>(y);
        for (int x = 0; x < base.cols; ++x, b += step, o += step, m += maskStep) {
            const float a = static_cast<float>(*m) / 255.0f;
            for (size_t c = 0; c < channels; ++c) {
                const float blended = std::fma(1.0f - a, static_cast<float>(b[c]), a * static_cast<float>(o[c]));
                b[c] = static_cast<uint8_t>(static_cast<int>(blended));
            }
        }
    }
}

// The plain loop's fma((1 - a), b, a * o) without a library call per byte:
// 1 - a is a float multiple of 2^-24 not above 1 and b an integer below 256,
// so their product is exact in a double; a * o is 0 or a float of at least
// 1/255, a multiple of 2^-31, so the sum is exact in a double too (under 2^9
// in steps of 2^-31), and its one rounding to float is the one fma makes.
// Pixels of Step bytes (3 or 4), a one-byte mask, rows apart in memory.
// Inlined into the two clone sets below: clang builds no clones of a template.
template <size_t Step>
inline __attribute__((always_inline)) void blendPixelRow(uint8_t* __restrict b, const uint8_t* __restrict o,
                                                         const uint8_t* __restrict m, int cols) {
    for (int x = 0; x < cols; ++x) {   // vector loop
        const float a = static_cast<float>(m[x]) / 255.0f;
        const double keep = static_cast<double>(1.0f - a),
                     take = static_cast<double>(a * static_cast<float>(o[Step * x]));
        const double take1 = static_cast<double>(a * static_cast<float>(o[Step * x + 1]));
        const double take2 = static_cast<double>(a * static_cast<float>(o[Step * x + 2]));
        const float r = static_cast<float>(keep * static_cast<double>(b[Step * x]) + take);
        const float g = static_cast<float>(keep * static_cast<double>(b[Step * x + 1]) + take1);
        const float bl = static_cast<float>(keep * static_cast<double>(b[Step * x + 2]) + take2);
        b[Step * x] = static_cast<uint8_t>(static_cast<int>(r));
        b[Step * x + 1] = static_cast<uint8_t>(static_cast<int>(g));
        b[Step * x + 2] = static_cast<uint8_t>(static_cast<int>(bl));
    }
}

VECTOR_CLONES void blendPixelRow4(uint8_t* __restrict b, const uint8_t* __restrict o, const uint8_t* __restrict m,
                                  int cols) {
    blendPixelRow<4>(b, o, m, cols);
}
VECTOR_CLONES void blendPixelRow3(uint8_t* __restrict b, const uint8_t* __restrict o, const uint8_t* __restrict m,
                                  int cols) {
    blendPixelRow<3>(b, o, m, cols);
}

void blendRowsFast(cv::Mat& base, const cv::Mat& overlay, const cv::Mat& mask, int firstRow, int endRow) {
    const size_t step = overlay.elemSize();
    if (mask.elemSize() != 1 || (step != 3 && step != 4)) return blendRows(base, overlay, mask, firstRow, endRow);
    for (int y = firstRow; y < endRow; ++y) {
        if (step == 4)
            blendPixelRow4(base.ptr<uint8_t>(y), overlay.ptr<uint8_t>(y), mask.ptr<uint8_t>(y), base.cols);
        else
            blendPixelRow3(base.ptr<uint8_t>(y), overlay.ptr<uint8_t>(y), mask.ptr<uint8_t>(y), base.cols);
    }
}

}   // namespace

void scalar::blendThroughMask(cv::Mat& base, const cv::Mat& overlay, const cv::Mat& mask) {
    if (blendAccepts(base, overlay, mask)) blendRows(base, overlay, mask, 0, base.rows);
}

// Each pixel reads only itself in the three matrices, so rows over the cores
// give the plain loop's bytes.
void blendThroughMask(cv::Mat& base, const cv::Mat& overlay, const cv::Mat& mask) {
    if (!blendAccepts(base, overlay, mask)) return;
    forEachRowRange(
        base.rows, [&](int32_t first, int32_t end) { blendRowsFast(base, overlay, mask, first, end); }, 32);
}

void CalcStar(const cv::Mat& image) {
    if (image.data == nullptr || image.dims == 0 || image.total() == 0) {
        std::fputs("CalcStar err. img is empty!\n", stdout);
        return;
    }
    // A matrix of more than two dimensions reports -1 rows and columns.
    if (image.cols < 1 || image.rows < 1) {
        std::fputs("CalcStar err! h or h = 0!\n", stdout);
        return;
    }
    if (image.elemSize() < 3) {
        std::fputs("CalcStar err! colors <3!\n", stdout);
        return;
    }
    const size_t pixelSize = image.elemSize();
    const size_t columns = static_cast<size_t>(image.cols);
    const size_t pixels = columns * static_cast<size_t>(image.rows);
    double mean = 0;
    size_t k = 0;
    // Every 11th pixel in memory order, carrying on across row ends.
    for (size_t i = 0; i < pixels; i += 11) {
        const uint8_t* p = image.ptr<uint8_t>(static_cast<int>(i / columns)) + (i % columns) * pixelSize;
        const float v = static_cast<float>(p[0] + p[1] + p[2]) / 3;
        ++k;
        mean = (mean * static_cast<double>(k - 1) + v) / static_cast<double>(k);
    }
    meanBrightness = static_cast<float>(mean);
}
