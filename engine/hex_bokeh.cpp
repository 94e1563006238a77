// The hexagonal bokeh pass over the work image, and its image-level entry.
#include "engine/hex_bokeh.h"

#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/plane_blur.h"
#include "engine/plane_sampling.h"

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

// One line of taps for every pixel of rows [rowBegin, rowEnd). The tap offsets
// t * W * d are the same for every pixel, and value / n the same for every
// value, so both are tabled; the sums still run in tap order.
struct LinePass {
    uint8_t* output;
    const uint8_t* input;
    const uint8_t* mask;
    int32_t width, height, bytesPerPixel;
    float gain;
    std::vector<float> offsetX, offsetY;
    float share[256];      // value / n
    float maxWeight[256];  // (q / 255)^4 * blend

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
                const float m = maxWeight[mask[at]];
                for (int c = 0; c < 3; ++c) {
                    float v = sum[c] * (1 - m) + m * mx[c] * gain;
                    v = std::clamp(v, 0.0f, 255.0f);
                    output[at + c] = static_cast<uint8_t>(static_cast<int32_t>(v));
                }
            }
        }
    }
};

// Null when the arguments are refused.
std::unique_ptr<LinePass> preparePass(uint8_t* output, const uint8_t* input, const uint8_t* mask, float samples,
                                      float blend, float gain, float directionX, float directionY) {
    // Below one sample the tap step is not positive and the line would never end.
    if (!output || !input || !mask || !(samples >= 1)) return nullptr;
    const int32_t W = planeWidth, H = planeHeight, b = workImageBytesPerPixel;
    if (W < 1 || H < 1 || b < 3) return nullptr;

    auto pass = std::make_unique<LinePass>();
    *pass = LinePass{output, input, mask, W, H, b, gain, {}, {}, {}, {}};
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

}  // namespace

void bokehLinePassReference(uint8_t* output, const uint8_t* input, const uint8_t* mask, float samples, float blend,
                            float gain, float directionX, float directionY) {
    auto pass = preparePass(output, input, mask, samples, blend, gain, directionX, directionY);
    if (pass) pass->rows(0, pass->height);
}

// The same rows spread over the cores: every pixel is computed alone, so the
// bytes do not depend on how the rows are split.
void bokehLinePass(uint8_t* output, const uint8_t* input, const uint8_t* mask, float samples, float blend,
                   float gain, float directionX, float directionY) {
    auto pass = preparePass(output, input, mask, samples, blend, gain, directionX, directionY);
    if (!pass) return;
    const LinePass& p = *pass;
    cv::parallel_for_(cv::Range(0, p.height), [&p](const cv::Range& r) { p.rows(r.start, r.end); });
}

void hexBokeh(uint8_t* image, const uint8_t* mask, float samples, float blend, float gain, float lineScale,
              float aspect) {
    // The line passes need three colour bytes a pixel; with fewer they write nothing.
    if (!image || !mask || planeWidth < 1 || planeHeight < 1 || workImageBytesPerPixel < 3) return;
    const size_t bytes = static_cast<size_t>(planeWidth) * planeHeight * workImageBytesPerPixel;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[bytes]);
    if (!scratch) return;
    uint8_t* T = scratch.get();
    // Passes write only the colour bytes, so the result's fourth byte is 255.
    if (workImageBytesPerPixel >= 4) std::memset(T, 255, bytes);

    const float d = lineScale;
    bokehLinePass(T, image, mask, samples, blend, gain, 0, 1 / d);
    if (!renderMayContinue()) return;
    reportProgressUnlessQuiet(40, 100);

    const float dx = static_cast<float>(0.866 / static_cast<double>(d * aspect));
    bokehLinePass(image, T, mask, samples, blend, gain, dx, -0.5f / d);
    if (!renderMayContinue()) return;
    reportProgressUnlessQuiet(70, 100);

    bokehLinePass(T, image, mask, samples, blend, gain, dx, 0.5f / d);
    if (!renderMayContinue()) return;
    reportProgressUnlessQuiet(90, 100);

    std::memcpy(image, T, bytes);
}

UIImagePtr renderBokeh(const UIImagePtr& source, const UIImagePtr& mask, float size, float blend) {
    const float a = size;
    cv::Mat maskMatrix = matFromUIImage(mask);
    if (!maskMatrix.empty()) {
        // The mask's red channel is softened in place; merging back into the
        // same matrix reuses its buffer.
        std::vector<cv::Mat> channels;
        cv::split(maskMatrix, channels);
        blurPlaneWithRadius(channels[0].data, channels[0].cols, channels[0].rows, a * 5 * 3);
        cv::merge(channels, maskMatrix);
    }

    const LineSize line = lineSizeFor(currentEffectParams->bokehType, a, currentEffectParams->effectSize);

    if (!source || source->size().width <= 0 || source->size().height <= 0) return nullptr;
    cv::Mat imageMatrix = matFromUIImage(source);
    // The passes read the work image's geometry; a source or mask of another
    // size would be read past its end.
    auto fitsWorkImage = [](const cv::Mat& m) {
        return !m.empty() && m.cols == planeWidth && m.rows == planeHeight &&
               static_cast<int32_t>(m.elemSize()) == workImageBytesPerPixel;
    };
    if (!fitsWorkImage(imageMatrix) || !fitsWorkImage(maskMatrix)) return nullptr;

    const float samples = std::max(10 * line.weight, line.weight * line.length);
    float span = 2 * line.length + 2;
    if (span <= 0) span = 1;
    const float lineScale = static_cast<float>(source->size().width) / span;
    hexBokeh(imageMatrix.data, maskMatrix.data, samples, blend, line.gain, lineScale, 1);
    maskMatrix.release();   // before the copy into the image, to keep the peak low
    return uiImageFromMat(imageMatrix);
}
