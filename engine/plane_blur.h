// SPDX-License-Identifier: GPL-3.0-or-later
// Separable Gaussian blur of one 8-bit plane (width x height bytes, rows
// without gaps), shared by mask feathering, the flat blur and subject masking.
#pragma once

#include <cstdint>
#include <vector>

struct GaussianKernel {
    std::vector<float> weights;   // kernelSize taps, normalised to a sum of 1
    uint32_t kernelSize = 0;      // odd
    float bias = 0.5f;            // added to every weighted sum before truncation
};

// Blurs src into dst, or src in place when dst is null (src must then be
// writable). Refuses, writing nothing, a null src, a zero size, an even or zero
// kernel, or a half width (kernelSize / 2) not below the width and the height.
bool gaussianBlurPlane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t kernelSize);

// The kernel spans +-3 standard deviations: sigma = (kernelSize / 2) / 3.
// False, with an empty kernel, for a zero or even size.
bool makeGaussianKernel(GaussianKernel& kernel, uint32_t kernelSize);

// gaussianBlurPlane in place with the kernel size 2 * (int)radius + 1.
bool blurPlaneWithRadius(uint8_t* plane, int32_t width, int32_t height, float radius);

// The plain loops that define the result; gaussianBlurPlane must give the same
// bytes (engine/fast_path.h).
namespace scalar {
bool gaussianBlurPlane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t kernelSize);
}   // namespace scalar
