// SPDX-License-Identifier: GPL-3.0-or-later
// The hexagonal bokeh pass over the work image, and its image-level entry.
#include "engine/hex_bokeh.h"

#include "engine/effect_params.h"
#include "engine/fast_path.h"
#include "engine/image_bridge.h"
#include "engine/plane_blur.h"
#include "engine/plane_sampling.h"
#include "engine/row_parallel.h"
#include "platform/graphics/pixel_memory.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

struct LineSize {
    float length;   // a': half the line is a' + 1 pixels
    float weight;   // w: samples per unit of length
    float gain;     // factor of the line maximum
};

LineSize lineSizeFor(uint8_t bokehType, float a, float effectSize) {
    switch (bokehType) {
    case BOKEHTYPE_AMP: return {a >= 4 ? 1.5f * a : a, 1.5f, 1.1f};
    case BOKEHTYPE_SOFT: {
        float length = 2 * a;
        return {length, length >= 6 ? 2.0f : 1.0f, 1.0f};
    }
    default: return {a >= 4 ? 1.5f * a : a, effectSize > 15 ? 1.5f : 1.0f, 1.0f};
    }
}

// One tap whose columns are the pixels' own shifted by a constant: n bytes of
// the tap's row (every byte of each pixel, the unused ones summed and dropped)
// into the sums and maxima laid out like the image. value / n is the tabled
// share: the same division, so the same float.
VECTOR_CLONES void addShiftedTap(float* __restrict sums, uint8_t* __restrict most, const uint8_t* __restrict in,
                                 size_t n, float samples) {
    for (size_t t = 0; t < n; ++t) sums[t] += static_cast<float>(in[t]) / samples;   // vector loop
    for (size_t t = 0; t < n; ++t) most[t] = in[t] > most[t] ? in[t] : most[t];      // vector loop
}

// The line's mean and maximum mixed by each byte's weight, into the bytes
// marked colour; the others are written back as they were.
VECTOR_CLONES void mixBytes(uint8_t* __restrict out, const float* __restrict sums, const uint8_t* __restrict most,
                            const float* __restrict weight, const uint8_t* __restrict colour, size_t n, float gain) {
    for (size_t t = 0; t < n; ++t) {   // vector loop
        const float w = weight[t];
        float v = sums[t] * (1 - w) + w * static_cast<float>(most[t]) * gain;
        v = v < 0.0f ? 0.0f : v;   // std::clamp's order of tests
        v = 255.0f < v ? 255.0f : v;
        const auto byte = static_cast<uint8_t>(static_cast<int32_t>(v));
        out[t] = colour[t] ? byte : out[t];
    }
}

// One line of taps for every pixel of rows [rowBegin, rowEnd). The tap offsets
// t * W * d are the same for every pixel, and value / n the same for every
// value, so both are tabled; the sums still run in tap order.
struct LinePass {
    uint8_t* output;
    const uint8_t* input;
    const uint8_t* mask;
    size_t maskStep;   // bytes from one mask pixel to the next
    int32_t width, height, bytesPerPixel;
    float gain;
    float samples;
    std::vector<float> offsetX, offsetY;
    float share[256];       // value / n
    float maxWeight[256];   // (q / 255)^4 * blend

    void rows(int32_t rowBegin, int32_t rowEnd) const {
        const int32_t W = width, H = height, b = bytesPerPixel;
        const size_t taps = offsetX.size();
        for (int32_t i = rowBegin; i < rowEnd; ++i) {
            const float fi = static_cast<float>(i);
            for (int32_t j = 0; j < W; ++j) {
                const float fj = static_cast<float>(j);
                const size_t at = static_cast<size_t>(b) * (static_cast<size_t>(i) * W + j);
                float sum[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
                for (size_t k = 0; k < taps; ++k) {
                    int32_t x = static_cast<int32_t>(offsetX[k] + fj + 0.5f);
                    int32_t y = static_cast<int32_t>(offsetY[k] + fi + 0.5f);
                    if (x < 0 || y < 0 || x >= W || y >= H) continue;
                    const uint8_t* p = input + static_cast<size_t>(b) * (static_cast<size_t>(y) * W + x);
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += share[p[c]];
                        mx[c] = std::max(mx[c], static_cast<float>(p[c]));
                    }
                }
                const float m = maxWeight[mask[maskStep * (static_cast<size_t>(i) * W + j)]];
                for (int c = 0; c < 3; ++c) {
                    float v = sum[c] * (1 - m) + m * mx[c] * gain;
                    v = std::clamp(v, 0.0f, 255.0f);
                    output[at + c] = static_cast<uint8_t>(static_cast<int32_t>(v));
                }
            }
        }
    }

    // Each tap's column for every column of the image, and the columns whose
    // tap falls inside the image: offset + j + 0.5 truncated grows with j, so
    // they are one run. From shiftBegin to the run's end a tap's column is the
    // pixel's own plus shift (before it, truncation toward zero of negative
    // positions, or a rounding, may break the step).
    struct ColumnTable {
        std::vector<int32_t> column, begin, end, shiftBegin, shift;
        bool usable = false;
    };

    ColumnTable columnTable() const {
        ColumnTable t;
        const int32_t W = width;
        const size_t taps = offsetX.size();
        // A line of millions of taps is left to the plain loop rather than tabled.
        if (taps * static_cast<size_t>(W) > (size_t{1} << 24)) return t;
        t.column.resize(taps * W);
        t.begin.assign(taps, 0);
        t.end.assign(taps, 0);
        t.shiftBegin.assign(taps, 0);
        t.shift.assign(taps, 0);
        for (size_t k = 0; k < taps; ++k) {
            int32_t* col = t.column.data() + k * W;
            int32_t first = -1, last = -1;
            for (int32_t j = 0; j < W; ++j) {
                col[j] = static_cast<int32_t>(offsetX[k] + static_cast<float>(j) + 0.5f);
                if (col[j] < 0 || col[j] >= W) continue;
                if (first < 0)
                    first = j;
                else if (last != j - 1)
                    return t;   // not one run after all
                last = j;
            }
            if (first >= 0) {
                t.begin[k] = first;
                t.end[k] = last + 1;
                t.shift[k] = col[last] - last;
                int32_t j = last;
                while (j > first && col[j - 1] - (j - 1) == t.shift[k]) --j;
                t.shiftBegin[k] = j;
            }
        }
        t.usable = true;
        return t;
    }

    // rows() with the loops turned: tap after tap over the whole row, each
    // pixel's sums still added in tap order. The pixels of a row no longer wait
    // on one another's additions, and a tap's row and columns are found once.
    void rowsTapByTap(int32_t rowBegin, int32_t rowEnd, const ColumnTable& t) const {
        const int32_t W = width, H = height, b = bytesPerPixel;
        const size_t taps = offsetX.size();
        // Sums and maxima of every byte of the row, laid out like the image.
        std::vector<float> sums(static_cast<size_t>(b) * W);
        std::vector<uint8_t> most(static_cast<size_t>(b) * W);
        float* s = sums.data();
        uint8_t* m = most.data();
        std::vector<float> weight(static_cast<size_t>(b) * W);
        std::vector<uint8_t> colour(static_cast<size_t>(b) * W);
        for (size_t t = 0; t < colour.size(); ++t) colour[t] = t % b < 3;
        for (int32_t i = rowBegin; i < rowEnd; ++i) {
            const float fi = static_cast<float>(i);
            std::fill(sums.begin(), sums.end(), 0.0f);
            std::fill(most.begin(), most.end(), uint8_t{0});
            for (size_t k = 0; k < taps; ++k) {
                const int32_t y = static_cast<int32_t>(offsetY[k] + fi + 0.5f);
                if (y < 0 || y >= H) continue;
                const uint8_t* row = input + static_cast<size_t>(b) * static_cast<size_t>(y) * W;
                const int32_t begin = t.begin[k], middle = t.shiftBegin[k], end = t.end[k];
                if (begin >= end) continue;
                const size_t at = static_cast<size_t>(b) * middle;
                addShiftedTap(s + at, m + at, row + static_cast<size_t>(b) * (middle + t.shift[k]),
                              static_cast<size_t>(b) * (end - middle), samples);
                const int32_t* col = t.column.data() + k * W;
                for (int32_t j = begin; j < middle; ++j) {
                    const uint8_t* p = row + static_cast<size_t>(b) * col[j];
                    float* sj = s + static_cast<size_t>(b) * j;
                    uint8_t* mj = m + static_cast<size_t>(b) * j;
                    for (int c = 0; c < 3; ++c) {
                        sj[c] += share[p[c]];
                        mj[c] = std::max(mj[c], p[c]);
                    }
                }
            }
            for (int32_t j = 0; j < W; ++j) {
                const float w = maxWeight[mask[maskStep * (static_cast<size_t>(i) * W + j)]];
                for (int32_t c = 0; c < b; ++c) weight[static_cast<size_t>(b) * j + c] = w;
            }
            // The largest byte is the largest of the bytes as floats.
            mixBytes(output + static_cast<size_t>(b) * i * W, s, m, weight.data(), colour.data(),
                     static_cast<size_t>(b) * W, gain);
        }
    }
};

// Null when the arguments are refused.
std::unique_ptr<LinePass> preparePass(uint8_t* output, const uint8_t* input, const uint8_t* mask, size_t maskStep,
                                      float samples, float blend, float gain, float directionX, float directionY) {
    // Below one sample the tap step is not positive and the line would never end.
    if (!output || !input || !mask || !(samples >= 1)) return nullptr;
    const int32_t W = planeWidth, H = planeHeight, b = workImageBytesPerPixel;
    if (W < 1 || H < 1 || b < 3) return nullptr;

    auto pass = std::make_unique<LinePass>();
    *pass = LinePass{output, input, mask, maskStep, W, H, b, gain, samples, {}, {}, {}, {}};
    const float step = static_cast<float>(1.0 / static_cast<double>(samples - 1));
    const float fw = static_cast<float>(W);
    for (float t = -0.5f; static_cast<double>(t) < 0.501; t += step) {
        pass->offsetX.push_back(t * fw * directionX);
        pass->offsetY.push_back(t * fw * directionY);
    }
    for (int v = 0; v < 256; ++v) {
        pass->share[v] = static_cast<float>(v) / samples;
        float a = static_cast<float>(v) / 255.0f;
        pass->maxWeight[v] = a * a * a * a * blend;
    }
    return pass;
}

// The rows spread over the cores, tap by tap: every pixel is computed alone
// with its sums in tap order, so the bytes do not depend on how the rows are
// split or the loops turned.
void linePassOverCores(uint8_t* output, const uint8_t* input, const uint8_t* mask, size_t maskStep, float samples,
                       float blend, float gain, float directionX, float directionY) {
    auto pass = preparePass(output, input, mask, maskStep, samples, blend, gain, directionX, directionY);
    if (!pass) return;
    const LinePass& p = *pass;
    const LinePass::ColumnTable table = p.columnTable();
    forEachRowRange(p.height, [&p, &table](int32_t firstRow, int32_t endRow) {
        if (table.usable)
            p.rowsTapByTap(firstRow, endRow, table);
        else
            p.rows(firstRow, endRow);
    });
}

// The three line directions of a pass over lines of lineScale pixels a unit.
struct Directions {
    float dx, d;
    explicit Directions(float lineScale, float aspect)
        : dx(static_cast<float>(0.866 / static_cast<double>(lineScale * aspect))), d(lineScale) {}
};

// One line pass, then the stop check and, when the render goes on, its progress.
bool linePassAndReport(uint8_t* output, const uint8_t* input, const uint8_t* mask, size_t maskStep, float samples,
                       float blend, float gain, float directionX, float directionY, float progress) {
    linePassOverCores(output, input, mask, maskStep, samples, blend, gain, directionX, directionY);
    if (!renderMayContinue()) return false;
    reportProgressUnlessQuiet(progress, 100);
    return true;
}

// Bytes of the work image's geometry, copied over the cores; only the colour
// bytes when colourOnly is set.
void copyPixels(uint8_t* to, const uint8_t* from, bool colourOnly) {
    const int32_t W = planeWidth, b = workImageBytesPerPixel;
    const size_t row = static_cast<size_t>(W) * b;
    forEachRowRange(
        planeHeight,
        [&](int32_t first, int32_t end) {
            for (int32_t i = first; i < end; ++i) {
                uint8_t* t = to + i * row;
                const uint8_t* f = from + i * row;
                if (!colourOnly) {
                    std::memcpy(t, f, row);
                    continue;
                }
                for (int32_t j = 0; j < W; ++j, t += b, f += b) {
                    t[0] = f[0];
                    t[1] = f[1];
                    t[2] = f[2];
                }
            }
        },
        64);
}

bool fitsWorkImage(const cv::Mat& m, int32_t bytesPerPixel) {
    return !m.empty() && m.isContinuous() && m.cols == planeWidth && m.rows == planeHeight &&
           static_cast<int32_t>(m.elemSize()) == bytesPerPixel;
}

// The three passes from source into out, with scratch between them; after a
// stop, out holds what the in-place passes of hexBokeh leave in their image.
void hexBokehInto(uint8_t* out, const uint8_t* source, uint8_t* scratch, const uint8_t* mask, float samples,
                  float blend, float gain, float lineScale, float aspect) {
    const Directions dir(lineScale, aspect);
    if (!linePassAndReport(out, source, mask, 1, samples, blend, gain, 0, 1 / dir.d, 40)) {
        copyPixels(out, source, true);
        return;
    }
    if (!linePassAndReport(scratch, out, mask, 1, samples, blend, gain, dir.dx, -0.5f / dir.d, 70)) {
        copyPixels(out, scratch, true);
        return;
    }
    if (!linePassAndReport(out, scratch, mask, 1, samples, blend, gain, dir.dx, 0.5f / dir.d, 90))
        copyPixels(out, scratch, true);
}

float lineScaleFor(const LineSize& line, float width) {
    float span = 2 * line.length + 2;
    if (span <= 0) span = 1;
    return width / span;
}

}   // namespace

void scalar::bokehLinePass(uint8_t* output, const uint8_t* input, const uint8_t* mask, float samples, float blend,
                           float gain, float directionX, float directionY) {
    auto pass = preparePass(output, input, mask, static_cast<size_t>(std::max(workImageBytesPerPixel, 0)), samples,
                            blend, gain, directionX, directionY);
    if (pass) pass->rows(0, pass->height);
}

void bokehLinePass(uint8_t* output, const uint8_t* input, const uint8_t* mask, float samples, float blend, float gain,
                   float directionX, float directionY) {
    linePassOverCores(output, input, mask, static_cast<size_t>(std::max(workImageBytesPerPixel, 0)), samples, blend,
                      gain, directionX, directionY);
}

void hexBokeh(uint8_t* image, const uint8_t* mask, float samples, float blend, float gain, float lineScale,
              float aspect) {
    // The line passes need three colour bytes a pixel; with fewer they write nothing.
    if (!image || !mask || planeWidth < 1 || planeHeight < 1 || workImageBytesPerPixel < 3) return;
    const size_t b = static_cast<size_t>(workImageBytesPerPixel);
    const size_t bytes = static_cast<size_t>(planeWidth) * planeHeight * b;
    std::unique_ptr<uint8_t[]> scratch = newUninitialisedPixelBytes(bytes);
    if (!scratch) return;
    uint8_t* T = scratch.get();
    // Passes write only the colour bytes, so the result's fourth byte is 255.
    if (b >= 4) std::memset(T, 255, bytes);

    const Directions dir(lineScale, aspect);
    if (!linePassAndReport(T, image, mask, b, samples, blend, gain, 0, 1 / dir.d, 40)) return;
    if (!linePassAndReport(image, T, mask, b, samples, blend, gain, dir.dx, -0.5f / dir.d, 70)) return;
    if (!linePassAndReport(T, image, mask, b, samples, blend, gain, dir.dx, 0.5f / dir.d, 90)) return;
    copyPixels(image, T, false);
}

bool renderBokehInto(const cv::Mat& photo, cv::Mat& mask, float size, float blend, float width, cv::Mat& out) {
    const float a = size;
    // The mask's red plane is softened in place.
    if (!mask.empty() && mask.isContinuous()) blurPlaneWithRadius(mask.data, mask.cols, mask.rows, a * 5 * 3);
    const LineSize line = lineSizeFor(currentEffectParams->bokehType, a, currentEffectParams->effectSize);
    // The passes read the work image's geometry; a photo or mask of another
    // size would be read past its end.
    if (!fitsWorkImage(photo, workImageBytesPerPixel) || !fitsWorkImage(mask, 1) || workImageBytesPerPixel < 3)
        return false;
    if (out.size() != photo.size() || out.type() != photo.type() || !out.isContinuous())
        out = cv::Mat(photo.size(), photo.type(), cv::Scalar::all(255));
    // Every colour byte of the scratch is written by the pass that fills it
    // before another reads it, so it is not cleared.
    std::unique_ptr<uint8_t[]> scratch = newUninitialisedPixelBytes(photo.total() * photo.elemSize());
    if (!scratch) return false;

    const float samples = std::max(10 * line.weight, line.weight * line.length);
    hexBokehInto(out.data, photo.data, scratch.get(), mask.data, samples, blend, line.gain, lineScaleFor(line, width),
                 1);
    return true;
}

UIImagePtr renderBokeh(const UIImagePtr& source, const UIImagePtr& mask, float size, float blend) {
    cv::Mat maskPlane = redPlaneFromUIImage(mask);
    if (!source || source->size().width <= 0 || source->size().height <= 0) return nullptr;
    const cv::Mat photo = matFromUIImage(source);
    cv::Mat out;
    if (!renderBokehInto(photo, maskPlane, size, blend, static_cast<float>(source->size().width), out)) return nullptr;
    return uiImageFromMat(out);
}
