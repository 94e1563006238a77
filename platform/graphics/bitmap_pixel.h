// SPDX-License-Identifier: GPL-3.0-or-later
// Reading one pixel of any bitmap layout as premultiplied red, green, blue and
// alpha: the drawing layer's picture of a bitmap, shared by whatever must give
// the same bytes without drawing.
#pragma once

#include "platform/graphics/image.h"

#include <cstdint>

class BitmapPixelReader {
public:
    explicit BitmapPixelReader(const CGImage& img)
        : bpp_(img.bytesPerPixel()),
          alphaOnly_(img.alphaInfo() == kCGImageAlphaOnly),
          alphaFirst_(img.alphaInfo() == kCGImageAlphaPremultipliedFirst || img.alphaInfo() == kCGImageAlphaFirst ||
                      img.alphaInfo() == kCGImageAlphaNoneSkipFirst),
          straight_(img.alphaInfo() == kCGImageAlphaLast || img.alphaInfo() == kCGImageAlphaFirst),
          alpha_(img.hasAlpha()) {}

    size_t bytesPerPixel() const { return bpp_; }

    // Straight alpha is premultiplied with rounding; an alpha-only pixel is black.
    void read(const uint8_t* p, uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const {
        a = 255;
        if (bpp_ == 1 && alphaOnly_) {
            r = g = b = 0;
            a = p[0];
        } else if (bpp_ == 1) {
            r = g = b = p[0];
        } else if (bpp_ == 2) {   // grey and alpha
            r = g = b = p[0];
            a = p[1];
            if (a < 255) r = g = b = (p[0] * a + 127) / 255;
        } else if (bpp_ == 3) {
            r = p[0];
            g = p[1];
            b = p[2];
        } else {
            const uint8_t* c = alphaFirst_ ? p + 1 : p;
            r = c[0];
            g = c[1];
            b = c[2];
            if (alpha_) {
                a = alphaFirst_ ? p[0] : p[3];
                if (straight_ && a < 255) {
                    r = (r * a + 127) / 255;
                    g = (g * a + 127) / 255;
                    b = (b * a + 127) / 255;
                }
            }
        }
    }

private:
    size_t bpp_;
    bool alphaOnly_, alphaFirst_, straight_, alpha_;
};
