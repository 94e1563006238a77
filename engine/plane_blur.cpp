// SPDX-License-Identifier: GPL-3.0-or-later
// Separable Gaussian blur of one 8-bit plane, in place or into a second plane.
#include "engine/plane_blur.h"

#include "engine/fast_path.h"
#include "engine/row_parallel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// The mirrored border needs h pixels beyond the edge pixel on each side.
bool acceptsKernel(const uint8_t* src, uint32_t width, uint32_t height, uint32_t kernelSize) {
    if (src == nullptr || width == 0 || height == 0 || kernelSize == 0 || kernelSize % 2 == 0) return false;
    const uint32_t half = kernelSize / 2;
    return half < width && half < height;
}

// The border is mirrored without repeating the edge pixel, so a 0 0 0 255 row
// sees 0 beyond its last pixel, not 255. The line's pixels start at line[half].
template <class T>
void mirrorBorders(T* line, uint32_t count, uint32_t half) {
    for (uint32_t c = 0; c < half; ++c) {
        line[half - 1 - c] = line[half + 1 + c];
        line[half + count + c] = line[half + count - 2 - c];
    }
}

inline uint8_t toByte(float sum, float bias) { return static_cast<uint8_t>(static_cast<int32_t>(sum + bias)); }

// One mirrored line of count pixels, written out every outStep bytes.
void blurLine(const uint8_t* line, uint32_t count, const GaussianKernel& kernel, uint8_t* out, size_t outStep) {
    const float* weights = kernel.weights.data();
    for (uint32_t x = 0; x < count; ++x) {
        float sum = 0;
        for (uint32_t k = 0; k < kernel.kernelSize; ++k) sum += weights[k] * line[x + k];
        out[x * outStep] = toByte(sum, kernel.bias);
    }
}

// The fast path sums a chunk of neighbouring outputs at once in vector lanes;
// each output still adds its taps in tap order, with a separate multiply and
// add, so its bytes are the plain loop's.
constexpr uint32_t kChunk = 64;          // outputs summed together
constexpr uint32_t kBlockColumns = 64;   // columns the vertical pass gathers at once

// out[j] = sum over k of weights[k] * in[k * tapStep + j], for one chunk of j, as bytes.
__attribute__((always_inline)) inline void sumChunk(const float* __restrict in, size_t tapStep,
                                                    const float* __restrict weights, uint32_t taps, float bias,
                                                    uint8_t* __restrict out) {
    // The plain sum starts at 0 and adds the first tap: 0 + x is x for these
    // non-negative terms, so starting at the first tap gives the same bits.
    float acc[kChunk];
    for (uint32_t j = 0; j < kChunk; ++j) acc[j] = weights[0] * in[j];   // vector loop
    for (uint32_t k = 1; k < taps; ++k) {
        const float* p = in + k * tapStep;
        const float w = weights[k];
        for (uint32_t j = 0; j < kChunk; ++j) acc[j] += w * p[j];   // vector loop
    }
    for (uint32_t j = 0; j < kChunk; ++j) out[j] = toByte(acc[j], bias);   // vector loop
}

// Rows [firstRow, endRow) through a float line padded by a chunk of zeros, so
// every chunk is whole; the lanes past the row's end are summed and dropped.
VECTOR_CLONES void blurRows(const uint8_t* src, uint8_t* dst, uint32_t width, const GaussianKernel& kernel,
                            uint32_t firstRow, uint32_t endRow) {
    const uint32_t half = kernel.kernelSize / 2;
    std::vector<float> line(size_t(width) + kernel.kernelSize - 1 + kChunk, 0.0f);
    uint8_t bytes[kChunk];
    for (uint32_t y = firstRow; y < endRow; ++y) {
        const uint8_t* in = src + size_t(y) * width;
        float* pixels = line.data() + half;
        for (uint32_t x = 0; x < width; ++x) pixels[x] = in[x];   // vector loop
        mirrorBorders(line.data(), width, half);
        uint8_t* out = dst + size_t(y) * width;
        for (uint32_t x = 0; x < width; x += kChunk) {
            sumChunk(&line[x], 1, kernel.weights.data(), kernel.kernelSize, kernel.bias, bytes);
            std::memcpy(out + x, bytes, std::min(kChunk, width - x));
        }
    }
}

// Blocks of kBlockColumns columns: a block is gathered row-wise (tap k of a
// column sits kBlockColumns floats below tap k - 1), so the sums run along rows
// of the block. Columns of a partial last block past the plane's edge are
// summed and dropped (as zeros). Each block reads only its own columns. The
// block's floats are the thread's own, kept from one call to the next, so a
// plane does not allocate and clear a fresh block for every run of blocks.
VECTOR_CLONES void blurColumnBlocks(uint8_t* plane, uint32_t width, uint32_t height, const GaussianKernel& kernel,
                                    uint32_t firstBlock, uint32_t endBlock) {
    const uint32_t half = kernel.kernelSize / 2;
    thread_local std::vector<float> block;
    const size_t blockFloats = (size_t(height) + kernel.kernelSize - 1) * kBlockColumns;
    if (block.size() < blockFloats) block.resize(blockFloats);
    uint8_t bytes[kChunk];
    for (uint32_t b = firstBlock; b < endBlock; ++b) {
        const uint32_t x0 = b * kBlockColumns;
        const uint32_t columns = std::min(kBlockColumns, width - x0);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* in = plane + size_t(y) * width + x0;
            float* row = &block[(size_t(half) + y) * kBlockColumns];
            if (columns == kBlockColumns) {
                for (uint32_t j = 0; j < kBlockColumns; ++j) row[j] = in[j];   // vector loop
            } else {
                for (uint32_t j = 0; j < columns; ++j) row[j] = in[j];
                for (uint32_t j = columns; j < kBlockColumns; ++j) row[j] = 0;
            }
        }
        for (uint32_t c = 0; c < half; ++c) {
            std::memcpy(&block[size_t(half - 1 - c) * kBlockColumns], &block[size_t(half + 1 + c) * kBlockColumns],
                        kBlockColumns * sizeof(float));
            std::memcpy(&block[size_t(half + height + c) * kBlockColumns],
                        &block[size_t(half + height - 2 - c) * kBlockColumns], kBlockColumns * sizeof(float));
        }
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* out = plane + size_t(y) * width + x0;
            sumChunk(&block[size_t(y) * kBlockColumns], kBlockColumns, kernel.weights.data(), kernel.kernelSize,
                     kernel.bias, bytes);
            std::memcpy(out, bytes, columns);
        }
    }
}

}   // namespace

bool makeGaussianKernel(GaussianKernel& kernel, uint32_t kernelSize) {
    kernel.bias = 0.5f;
    if (kernelSize == 0 || kernelSize % 2 == 0) {   // no centre tap: the weights would not fit
        kernel.weights.clear();
        kernel.kernelSize = 0;
        return false;
    }
    kernel.kernelSize = kernelSize;
    kernel.weights.assign(kernelSize, 0.0f);
    float* weights = kernel.weights.data();
    const uint32_t half = kernelSize / 2;
    weights[half] = 1;
    for (uint32_t k = 1; k <= half; ++k) {
        const float x = (3.0f / static_cast<float>(half)) * static_cast<float>(k);
        const float w = static_cast<float>(std::exp(static_cast<double>(-x * x / 2)));
        weights[half - k] = w;
        weights[half + k] = w;
    }
    float sum = 0;
    for (uint32_t i = 0; i < kernelSize; ++i) sum += weights[i];
    for (uint32_t i = 0; i < kernelSize; ++i) weights[i] /= sum;
    return true;
}

bool scalar::gaussianBlurPlane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t kernelSize) {
    if (!acceptsKernel(src, width, height, kernelSize)) return false;
    const uint32_t half = kernelSize / 2;
    std::vector<uint8_t> line(size_t(std::max(width, height)) + kernelSize - 1);
    GaussianKernel kernel;
    makeGaussianKernel(kernel, kernelSize);
    if (dst == nullptr) dst = const_cast<uint8_t*>(src);
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(&line[half], src + size_t(y) * width, width);
        mirrorBorders(line.data(), width, half);
        blurLine(line.data(), width, kernel, dst + size_t(y) * width, 1);
    }
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t y = 0; y < height; ++y) line[half + y] = dst[size_t(y) * width + x];
        mirrorBorders(line.data(), height, half);
        blurLine(line.data(), height, kernel, dst + x, width);
    }
    return true;
}

// Fast: rows over the cores, then blocks of columns over the cores; each stripe
// of rows and each block of columns reads and writes only its own pixels, so
// the passes also run in place.
bool gaussianBlurPlane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t kernelSize) {
    if (!acceptsKernel(src, width, height, kernelSize)) return false;
    GaussianKernel kernel;
    makeGaussianKernel(kernel, kernelSize);
    if (dst == nullptr) dst = const_cast<uint8_t*>(src);
    forEachRowRange(static_cast<int32_t>(height), [&](int32_t firstRow, int32_t endRow) {
        blurRows(src, dst, width, kernel, static_cast<uint32_t>(firstRow), static_cast<uint32_t>(endRow));
    });
    const auto blocks = static_cast<int32_t>((width + kBlockColumns - 1) / kBlockColumns);
    forEachRowRange(
        blocks,
        [&](int32_t firstBlock, int32_t endBlock) {
            blurColumnBlocks(dst, width, height, kernel, static_cast<uint32_t>(firstBlock),
                             static_cast<uint32_t>(endBlock));
        },
        1);
    return true;
}

bool blurPlaneWithRadius(uint8_t* plane, int32_t width, int32_t height, float radius) {
    // A negative size would wrap to a huge unsigned one; a radius whose kernel
    // size leaves the uint32 range is refused like any too-large kernel.
    if (width <= 0 || height <= 0) return false;
    if (!(radius > -1e9f && radius < 1e9f)) return false;
    const int64_t kernelSize = 2 * static_cast<int64_t>(static_cast<int32_t>(radius)) + 1;
    if (kernelSize < 1) return false;
    return gaussianBlurPlane(plane, nullptr, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                             static_cast<uint32_t>(kernelSize));
}
