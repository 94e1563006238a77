// SPDX-License-Identifier: GPL-3.0-or-later
// Image masks and masked images: an image mask holds one grey sample a pixel
// that keeps drawing out (255) or lets it through (0); an image masked by it
// or by a grey image becomes transparent where the mask says.
#pragma once

#include "platform/graphics/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// 8 bits a sample and a pixel only, without decode array; interpolation is
// not offered, so a mask is always sampled at the nearest pixel. Null when
// the description does not fit the data.
CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, std::shared_ptr<const std::vector<uint8_t>> data,
                             const CGFloat* decode, bool shouldInterpolate);

// The image with its alpha multiplied by the mask, stretched to the image's
// size: by 1 − sample for an image mask, by the sample for a grey image
// without alpha. Premultiplied RGBA, alpha last. Null for any other mask or
// for an image that is itself a mask.
CGImageRef CGImageCreateWithMask(const CGImageRef& image, const CGImageRef& mask);
