// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/image_mask.h"

#include "platform/graphics/context.h"

namespace {

// The image's pixels as premultiplied RGBA at its own size, through a context
// so every layout the layer draws is read alike.
std::vector<uint8_t> premultipliedPixels(const CGImageRef& image) {
    size_t w = image->width(), h = image->height();
    // Zero-filled, so any pixel the draw leaves untouched stays transparent black; rows are packed
    // at w * 4 bytes.
    std::vector<uint8_t> px(w * h * 4, 0);
    CGContextRef ctx =
        CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast);
    // An empty vector is the failure signal, and the caller turns it into a null result.
    if (!ctx) return {};
    CGContextSetInterpolationQuality(ctx, kCGInterpolationNone);
    // Copy mode writes the image's own pixels in place of the zeros instead of compositing over
    // them.
    CGContextSetBlendMode(ctx, kCGBlendModeCopy);
    CGContextDrawImage(ctx, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), image);
    return px;
}

bool acceptsMask(const CGImage& mask) {
    if (mask.isMask()) return true;
    // A one-byte grey image without alpha is also accepted, and its samples are used as coverage
    // directly.
    return mask.colorSpace() == CGColorSpaceModel::Monochrome && mask.bytesPerPixel() == 1 && !mask.hasAlpha();
}

}   // namespace

CGImageRef CGImage::createMask(size_t width, size_t height, size_t bytesPerRow,
                               std::shared_ptr<const std::vector<uint8_t>> data) {
    CGImageRef made =
        create(width, height, 1, bytesPerRow, CGColorSpaceModel::Monochrome, kCGImageAlphaNone, std::move(data));
    if (!made) return nullptr;
    // The flag is set on a new object built from the created image, not on the object create
    // returned.
    auto mask = std::shared_ptr<CGImage>(new CGImage(*made));
    mask->isMask_ = true;
    return mask;
}

CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, std::shared_ptr<const std::vector<uint8_t>> data,
                             const CGFloat* decode, bool /*shouldInterpolate*/) {
    // Any other sample size, or any decode array, gives null.
    if (bitsPerComponent != 8 || bitsPerPixel != 8 || decode) return nullptr;
    return CGImage::createMask(width, height, bytesPerRow, std::move(data));
}

CGImageRef CGImageCreateWithMask(const CGImageRef& image, const CGImageRef& mask) {
    if (!image || !mask || image->isMask() || !acceptsMask(*mask)) return nullptr;
    std::vector<uint8_t> px = premultipliedPixels(image);
    if (px.empty()) return nullptr;
    size_t w = image->width(), h = image->height();
    size_t mw = mask->width(), mh = mask->height();
    // In an image mask 255 blocks drawing, so its samples are inverted; a grey image's sample is
    // kept as it is.
    bool inverse = mask->isMask();
    for (size_t y = 0; y < h; ++y) {
        // Pixel centres of the image land on the mask's nearest pixel.
        const uint8_t* mrow = mask->row(std::min(mh - 1, (2 * y + 1) * mh / (2 * h)));
        uint8_t* p = px.data() + y * w * 4;
        for (size_t x = 0; x < w; ++x, p += 4) {
            unsigned s = mrow[std::min(mw - 1, (2 * x + 1) * mw / (2 * w))];
            unsigned keep = inverse ? 255 - s : s;
            // Colour and alpha are scaled together, which keeps them premultiplied and rounds to
            // nearest: 200 with keep 128 becomes 100.
            for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>((p[k] * keep + 127) / 255);
        }
    }
    return CGImage::createCopy(w, h, 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast, px.data(), w * 4);
}
