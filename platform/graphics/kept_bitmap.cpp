// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/kept_bitmap.h"

#include "platform/graphics/image_context.h"
#include "platform/graphics/pixel_memory.h"
#include "platform/graphics/row_bands.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "the export writes RGBX as one word a pixel");

// Rows [y0, y1) of one band: a whole word a pixel, which the compiler turns
// into vector code (the values are parameters, so no store can alias them;
// kept out of line, as inlined into the band's closure it is not).
[[gnu::noinline]] void exportRows(const uint8_t* src, size_t stride, uint8_t* out, size_t outStride, size_t x0,
                                  size_t x1, size_t y0, size_t y1, uint32_t alphaMask, uint32_t alphaFill) {
    for (size_t y = y0; y < y1; ++y) {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(src + y * stride);
        uint8_t* d = out + y * outStride;
        for (size_t x = x0; x < x1; ++x) {
            const uint32_t v = p[x];
            const uint32_t word =
                ((v >> 16) & 0xffu) | (v & 0xff00u) | ((v & 0xffu) << 16) | (v & alphaMask) | alphaFill;
            std::memcpy(d + 4 * x, &word, 4);
        }
    }
}

// The surface's pixels over rows [y0, y1) and columns [x0, x1) as an image's
// bytes in memory order R, G, B and then 255 (opaque, as an opaque context's
// image has them) or the premultiplied alpha.
void exportRect(cairo_surface_t* s, uint8_t* out, size_t outStride, size_t x0, size_t y0, size_t x1, size_t y1,
                bool opaque) {
    const uint8_t* src = cairo_image_surface_get_data(s);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(s));
    const uint32_t alphaMask = opaque ? 0u : 0xff000000u, alphaFill = opaque ? 0xff000000u : 0u;
    if (y1 <= y0 || x1 <= x0) return;
    forRowBands(y1 - y0, (x1 - x0) * 4, [=](size_t first, size_t end) {
        exportRows(src, stride, out, outStride, x0, x1, y0 + first, y0 + end, alphaMask, alphaFill);
    });
}

// A surface over pooled bytes left as the pool had them: every caller paints,
// draws over or copies every pixel. A renderer may keep it past the bitmap.
cairo_surface_t* newSurface(size_t w, size_t h) {
    return newPooledSurface(static_cast<int>(w), static_cast<int>(h), false);
}

}   // namespace

KeptBitmap::~KeptBitmap() { release(); }

void KeptBitmap::release() {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    bytes_.reset();
    image_.reset();
}

CGContextRef KeptBitmap::beginDrawing(CGSize points, CGFloat scale, const UIImagePtr& current, bool& kept,
                                      bool coversEveryPixel) {
    if (scale <= 0) scale = mainScreenScale();
    kept = false;
    CGSize pixels = UIGraphicsImageContextPixelSize(points, scale);
    const size_t w = static_cast<size_t>(pixels.width), h = static_cast<size_t>(pixels.height);
    if (w == 0 || h == 0 || w > 32767 || h > 32767) return nullptr;
    const bool same = surface_ && w == width_ && h == height_ && scale == scale_;
    kept = same && current && image_.lock() == current;
    // Nobody can see the pixels change: the bytes are ours alone (an image
    // taken over keeps bytes of its own), or only the last image's, which only
    // the caller holds (its bitmap also by the copy taken here). An image that
    // was lent the surface holds the bytes too.
    const CGImageRef bitmap = current ? current->CGImage() : nullptr;
    const bool sole =
        bytes_.use_count() == 1 || (current.use_count() == 1 && bitmap.use_count() == 2 && bytes_.use_count() == 2);
    if (kept && !sole) {
        // Someone holds the last image: carry on in a copy and leave it as it is.
        cairo_surface_t* copy = newSurface(w, h);
        if (!copy) return nullptr;
        cairo_surface_flush(surface_);
        std::memcpy(cairo_image_surface_get_data(copy), cairo_image_surface_get_data(surface_),
                    static_cast<size_t>(cairo_image_surface_get_stride(surface_)) * h);
        cairo_surface_mark_dirty(copy);
        cairo_surface_destroy(surface_);
        surface_ = copy;
        auto bytes = newPixelBytesToOverwrite(w * h * 4);
        std::memcpy(bytes->data(), bytes_->data(), w * h * 4);
        bytes_ = std::move(bytes);
    } else if (!kept) {
        // Once the last image is gone (its bitmap holds the bytes) nobody sees
        // these pixels: a renderer lends a surface only for a live image. They
        // are taken again rather than mapping fresh pages.
        const bool reuse = same && bytes_.use_count() == 1;
        if (!reuse) {
            release();
            surface_ = newSurface(w, h);
            if (!surface_) return nullptr;
            // A drawing that starts over is exported whole.
            bytes_ = newPixelBytesToOverwrite(w * h * 4);
        }
        if (!coversEveryPixel) {
            cairo_t* cr = cairo_create(surface_);
            cairo_set_source_rgba(cr, 0, 0, 0, opaque_ ? 1 : 0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_destroy(cr);
        }
    }
    width_ = w;
    height_ = h;
    scale_ = scale;
    drawingKept_ = kept;
    context_ = CGBitmapContextCreateOverSurface(surface_,
                                                opaque_ ? kCGImageAlphaNoneSkipLast : kCGImageAlphaPremultipliedLast);
    if (!context_) return nullptr;
    CGContextScaleCTM(context_, scale, scale);
    UIGraphicsPushContext(context_, scale);
    return context_;
}

UIImagePtr KeptBitmap::endDrawing(std::optional<std::vector<CGRect>> changed) {
    if (!context_) return nullptr;
    UIGraphicsPopContext();
    context_.reset();
    cairo_surface_flush(surface_);
    if (drawingKept_ && changed) {
        // A pixel more on each side than each rectangle reaches.
        auto clampTo = [](double v, size_t n) {
            return static_cast<size_t>(std::clamp(v, 0.0, static_cast<double>(n)));
        };
        for (const CGRect& r : *changed) {
            const size_t x0 = clampTo(std::floor(r.origin.x * scale_) - 1, width_);
            const size_t y0 = clampTo(std::floor(r.origin.y * scale_) - 1, height_);
            const size_t x1 = clampTo(std::ceil((r.origin.x + r.size.width) * scale_) + 1, width_);
            const size_t y1 = clampTo(std::ceil((r.origin.y + r.size.height) * scale_) + 1, height_);
            if (x1 > x0 && y1 > y0) exportRect(surface_, bytes_->data(), width_ * 4, x0, y0, x1, y1, opaque_);
        }
    } else {
        exportRect(surface_, bytes_->data(), width_ * 4, 0, 0, width_, height_, opaque_);
    }
    CGImageRef cg = CGImage::create(width_, height_, 4, width_ * 4, CGColorSpaceModel::RGB,
                                    opaque_ ? kCGImageAlphaNoneSkipLast : kCGImageAlphaPremultipliedLast, bytes_);
    UIImagePtr image = UIImage::imageWithCGImage(std::move(cg), scale_);
    image_ = image;
    return image;
}

void KeptBitmap::cancelDrawing() {
    if (!context_) return;
    UIGraphicsPopContext();
    context_.reset();
    cairo_surface_flush(surface_);
}

bool KeptBitmap::adopt(const UIImagePtr& image, cairo_surface_t* pixels) {
    if (!image || !image->CGImage() || !pixels) return false;
    const CGImage& cg = *image->CGImage();
    const CGImageAlphaInfo info = opaque_ ? kCGImageAlphaNoneSkipLast : kCGImageAlphaPremultipliedLast;
    const size_t w = cg.width(), h = cg.height();
    if (cg.bytesPerPixel() != 4 || cg.bytesPerRow() != w * 4 || cg.alphaInfo() != info ||
        cg.colorSpace() != CGColorSpaceModel::RGB || cairo_image_surface_get_format(pixels) != CAIRO_FORMAT_ARGB32 ||
        static_cast<size_t>(cairo_image_surface_get_width(pixels)) != w ||
        static_cast<size_t>(cairo_image_surface_get_height(pixels)) != h)
        return false;
    release();
    surface_ = newSurface(w, h);
    if (!surface_) return false;
    cairo_surface_flush(pixels);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface_));
    const size_t from = static_cast<size_t>(cairo_image_surface_get_stride(pixels));
    const uint8_t* src = cairo_image_surface_get_data(pixels);
    uint8_t* dst = cairo_image_surface_get_data(surface_);
    for (size_t y = 0; y < h; ++y) std::memcpy(dst + y * stride, src + y * from, w * 4);
    cairo_surface_mark_dirty(surface_);
    bytes_ = newPixelBytesToOverwrite(w * h * 4);
    std::memcpy(bytes_->data(), cg.data(), w * h * 4);
    width_ = w;
    height_ = h;
    scale_ = image->scale();
    image_ = image;
    return true;
}
