// SPDX-License-Identifier: GPL-3.0-or-later
// Small images for the acquisition tests: pixels made from a function of the
// position, and the bytes of a drawn result.
#pragma once

#include "platform/graphics/image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

using Rgba = std::array<uint8_t, 4>;

// A w × h RGBA bitmap (straight alpha) of the given pixels, as an image.
inline UIImagePtr makeImage(size_t w, size_t h, const std::function<Rgba(size_t x, size_t y)>& pixel,
                            CGFloat scale = 1.0, UIImageOrientation o = UIImageOrientationUp) {
    std::vector<uint8_t> px(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            Rgba p = pixel(x, y);
            for (size_t k = 0; k < 4; ++k) px[(y * w + x) * 4 + k] = p[k];
        }
    return UIImage::imageWithCGImage(
        CGImage::createCopy(w, h, 4, CGColorSpaceModel::RGB, kCGImageAlphaLast, px.data(), w * 4), scale, o);
}

inline UIImagePtr solidImage(size_t w, size_t h, Rgba colour, CGFloat scale = 1.0,
                             UIImageOrientation o = UIImageOrientationUp) {
    return makeImage(
        w, h, [colour](size_t, size_t) { return colour; }, scale, o);
}

// A pixel of an image's stored bitmap (4 bytes a pixel, as contexts make them).
inline Rgba pixelAt(const UIImagePtr& image, size_t x, size_t y) {
    const CGImage& cg = *image->CGImage();
    const uint8_t* p = cg.row(y) + x * cg.bytesPerPixel();
    return {p[0], p[1], p[2], cg.bytesPerPixel() == 4 ? p[3] : uint8_t(255)};
}

inline size_t pixelWidth(const UIImagePtr& image) { return image->CGImage()->width(); }
inline size_t pixelHeight(const UIImagePtr& image) { return image->CGImage()->height(); }

inline constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255}, kClear{0, 0, 0, 0};
