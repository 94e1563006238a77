// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/context.h"

#include "platform/graphics/bitmap_pixel.h"
#include "platform/graphics/parallel_rows.h"
#include "platform/graphics/pixel_memory.h"
#include "platform/graphics/row_bands.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// A zeroed ARGB32 surface over pooled pixel memory (a renderer may keep the
// surface past the context).
cairo_surface_t* pooledSurface(size_t w, size_t h) {
    // Both sides are narrowed to int for cairo; contexts made by CGBitmapContextCreateWithData
    // never exceed 32767 on a side, so the cast keeps their value.
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    cairo_surface_t* s = newPooledSurface(width, height, true);
    // When the pool gives no surface, a plain cairo image surface of the same size and format
    // stands in.
    return s ? s : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

}   // namespace

// One drawing target: a cairo context over an ARGB32 surface, which is the context's own pooled
// surface, a borrowed surface, or an own surface mirrored to and from a caller's buffer. The free
// functions below reach its fields directly. Every call that draws wraps itself in a Drawing, so
// that a caller's buffer is read in before and written back after.
class CGContext {
public:
    CGContext(void* data, size_t w, size_t h, size_t bytesPerRow, CGColorSpaceModel space, uint32_t info,
              cairo_surface_t* over = nullptr)
        : external_(static_cast<uint8_t*>(data)),
          width_(w),
          height_(h),
          bytesPerRow_(bytesPerRow),
          space_(space),
          info_(info) {
        // A borrowed surface gets its own reference, which the destructor's cairo_surface_destroy
        // balances.
        surface_ = over ? cairo_surface_reference(over) : pooledSurface(w, h);
        cr_ = cairo_create(surface_);
        // Only an own surface with no caller buffer and no alpha is painted. Over a caller's
        // buffer the first beginDrawing imports its pixels instead, and a borrowed surface keeps
        // what it holds.
        if (!over && !external_ && !hasAlpha()) {
            // An opaque context starts black, as its zeroed bitmap would read.
            cairo_set_source_rgb(cr_, 0, 0, 0);
            cairo_paint(cr_);
        }
        // The opaque black source matches the default fill_ and stroke_. setFill and setStroke
        // replace it before each fill or stroke.
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
        fill_ = {0, 0, 0, 1};
        stroke_ = {0, 0, 0, 1};
    }

    // The cairo context goes before the surface it draws on. The release callback runs last, and
    // only if CGBitmapContextCreateWithData installed it.
    ~CGContext() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        if (releaseData_) releaseData_(external_);
    }

    // Alpha-only masks and premultiplied RGB (first or last) carry alpha. NoneSkipLast and
    // Monochrome contexts are opaque.
    bool hasAlpha() const {
        return info_ == kCGImageAlphaOnly ||
               (space_ == CGColorSpaceModel::RGB &&
                (info_ == kCGImageAlphaPremultipliedLast || info_ == kCGImageAlphaPremultipliedFirst));
    }
    // This matches the bytes per pixel that CGBitmapContextCreateWithData accepted for the same
    // space and info.
    size_t bytesPerPixel() const {
        return space_ == CGColorSpaceModel::Monochrome || info_ == kCGImageAlphaOnly ? 1 : 4;
    }

    // Over a caller's buffer the buffer is the picture: its pixels are taken in
    // before each drawing and the drawing is written back at once, so direct
    // writes to the buffer and drawing through the context stay in step.
    void beginDrawing() {
        // With no caller buffer the surface already is the picture, so there is nothing to import.
        if (external_) importExternal();
    }
    void endDrawing() {
        if (!external_) return;
        // The flush puts cairo's pending drawing into surface memory before exportTo reads it.
        cairo_surface_flush(surface_);
        exportTo(external_, bytesPerRow_);
    }
    // This is a scope guard: endDrawing runs however the drawing call leaves its scope.
    struct Drawing {
        explicit Drawing(CGContext& c) : c_(c) { c_.beginDrawing(); }
        ~Drawing() { c_.endDrawing(); }
        CGContext& c_;
    };

    // A caller's buffer is imported first, so the image includes direct writes to it. The snapshot
    // is packed tight, whatever bytesPerRow_ is; for example, a 100×50 RGB context gives 100·50·4
    // = 20000 bytes, with the context's space and alpha info.
    CGImageRef makeImage() {
        beginDrawing();
        cairo_surface_flush(surface_);
        size_t bpp = bytesPerPixel();
        // exportRows writes every byte of every row, so the buffer needs no clearing.
        auto data = newPixelBytesToOverwrite(width_ * height_ * bpp);
        exportTo(data->data(), width_ * bpp);
        CGImageAlphaInfo info = static_cast<CGImageAlphaInfo>(info_);
        return CGImage::create(width_, height_, bpp, width_ * bpp, space_, info, data);
    }

    // The components are kept as the setters gave them, unclamped.
    struct Colour {
        double r, g, b, a;
    };

    cairo_t* cr_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    // This is the caller's buffer, or null for a context that draws only to its surface. It is
    // freed only through releaseData_.
    uint8_t* external_;
    std::function<void(void*)> releaseData_;
    // bytesPerRow_ is the caller's stride. Over a borrowed surface it is width·4.
    size_t width_, height_, bytesPerRow_;
    CGColorSpaceModel space_;
    uint32_t info_;
    // cairo holds one source, so the fill and stroke colours live here and are installed, with
    // alpha_, just before each fill or stroke.
    Colour fill_{}, stroke_{};
    // The global alpha, clamped to 0–1, is multiplied into every fill, stroke and image paint.
    CGFloat alpha_ = 1.0;
    // drawBitmap reads this to choose the cairo filter for images.
    CGInterpolationQuality quality_ = kCGInterpolationDefault;
    // The saved stacks are pushed together by CGContextSaveGState and popped together by
    // CGContextRestoreGState, so they always have equal lengths.
    std::vector<std::pair<Colour, Colour>> savedColours_;
    std::vector<CGFloat> savedAlpha_;
    std::vector<CGInterpolationQuality> savedQuality_;
    CGContextTextState text_;
    std::vector<CGContextTextState> savedText_;

private:
    // Cairo's ARGB32 is a native-endian 32-bit word: premultiplied alpha in the top byte.
    void importExternal() {
        // cairo requires a flush before its memory is written directly, and mark_dirty after.
        cairo_surface_flush(surface_);
        uint8_t* dst = cairo_image_surface_get_data(surface_);
        int stride = cairo_image_surface_get_stride(surface_);
        for (size_t y = 0; y < height_; ++y) {
            const uint8_t* s = external_ + y * bytesPerRow_;
            uint32_t* d = reinterpret_cast<uint32_t*>(dst + y * stride);
            for (size_t x = 0; x < width_; ++x) {
                uint32_t r, g, b, a = 255;
                // An alpha-only pixel has zero colour, which is already premultiplied.
                if (info_ == kCGImageAlphaOnly) {
                    r = g = b = 0;
                    a = s[x];
                } else if (space_ == CGColorSpaceModel::Monochrome) {
                    r = g = b = s[x];
                } else if (info_ == kCGImageAlphaPremultipliedFirst) {
                    a = s[4 * x];
                    r = s[4 * x + 1];
                    g = s[4 * x + 2];
                    b = s[4 * x + 3];
                } else {
                    r = s[4 * x];
                    g = s[4 * x + 1];
                    b = s[4 * x + 2];
                    if (hasAlpha()) a = s[4 * x + 3];
                }
                // For example, r 255, g 128, b 0, a 255 packs to 0xFFFF8000.
                d[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        cairo_surface_mark_dirty(surface_);
    }

    // Each band writes only its own rows of out, so bands do not overlap.
    void exportTo(uint8_t* out, size_t outStride) const {
        // A whole drawing's snapshot is a picture's worth of rows: spread over the row pool.
        forRowBands(height_, width_ * 4, [&](size_t first, size_t end) { exportRows(out, outStride, first, end); });
    }

    void exportRows(uint8_t* out, size_t outStride, size_t first, size_t end) const {
        const uint8_t* src = cairo_image_surface_get_data(surface_);
        int stride = cairo_image_surface_get_stride(surface_);
        for (size_t y = first; y < end; ++y) {
            const uint32_t* s = reinterpret_cast<const uint32_t*>(src + y * stride);
            uint8_t* d = out + y * outStride;
            for (size_t x = 0; x < width_; ++x) {
                uint32_t p = s[x];
                uint32_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
                if (info_ == kCGImageAlphaOnly) {
                    d[x] = static_cast<uint8_t>(a);
                } else if (space_ == CGColorSpaceModel::Monochrome) {
                    // The weights sum to 256, so the shift by 8 keeps the range and the +128
                    // rounds. White gives (255·256+128)>>8 = 255. A monochrome context is opaque,
                    // so premultiplication changes nothing here.
                    d[x] = static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
                } else if (info_ == kCGImageAlphaPremultipliedFirst) {
                    // The bytes are written back premultiplied, as cairo holds them.
                    d[4 * x] = static_cast<uint8_t>(a);
                    d[4 * x + 1] = static_cast<uint8_t>(r);
                    d[4 * x + 2] = static_cast<uint8_t>(g);
                    d[4 * x + 3] = static_cast<uint8_t>(b);
                } else {
                    d[4 * x] = static_cast<uint8_t>(r);
                    d[4 * x + 1] = static_cast<uint8_t>(g);
                    d[4 * x + 2] = static_cast<uint8_t>(b);
                    // No alpha here: the fourth byte is padding and reads 255.
                    d[4 * x + 3] = static_cast<uint8_t>(hasAlpha() ? a : 255);
                }
            }
        }
    }
};

namespace {

// A surface over bytes from the pixel pool, which go back to it with the
// surface: a photo converted after every render takes the last one's pages
// rather than faulting fresh ones in.
cairo_surface_t* surfaceOverPooledBytes(int width, int height) {
    // When the pool gives no surface, a plain ARGB32 image surface of the same size stands in.
    cairo_surface_t* s = newPooledSurface(width, height, false);
    return s ? s : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

// A premultiplied ARGB32 surface of an image's bitmap.
cairo_surface_t* surfaceFromImage(const CGImage& img) {
    const int width = static_cast<int>(img.width()), height = static_cast<int>(img.height());
    // Large means a mebipixel or more: 1024×1024 is the first square over the line, while
    // 1000×1000 (1,000,000 pixels) takes the small path.
    const bool large = img.width() * img.height() >= (1u << 20);
    cairo_surface_t* s =
        large ? surfaceOverPooledBytes(width, height) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // A failed surface goes back as it is; drawBitmap checks its status and destroys it.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    uint8_t* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    const BitmapPixelReader reader(img);
    const size_t bpp = reader.bytesPerPixel();
    auto convert = [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            // Each row is reached through img.row, so the image's own stride is honoured.
            const uint8_t* p = img.row(static_cast<size_t>(y));
            uint32_t* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * static_cast<size_t>(stride));
            for (size_t x = 0; x < img.width(); ++x, p += bpp) {
                uint32_t r, g, b, a;
                reader.read(p, r, g, b, a);
                d[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    };
    // A photo's worth (a render's result shown) over the cores; a small one is not worth the hand-over.
    if (large)
        parallelRows(cv::Range(0, height), convert, std::max(1.0, height / 64.0));
    else
        convert(cv::Range(0, height));
    // cairo is told that its memory was written directly.
    cairo_surface_mark_dirty(s);
    return s;
}

// Any quality not named here, the default among them, gets CAIRO_FILTER_GOOD.
cairo_filter_t filterFor(CGInterpolationQuality q) {
    switch (q) {
    case kCGInterpolationNone: return CAIRO_FILTER_NEAREST;
    case kCGInterpolationLow: return CAIRO_FILTER_BILINEAR;
    case kCGInterpolationHigh: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_GOOD;
    }
}

// Blend modes not named here draw as OVER.
cairo_operator_t operatorFor(CGBlendMode m) {
    switch (m) {
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    default: return CAIRO_OPERATOR_OVER;
    }
}

// The colour's alpha times the global alpha: a fill of alpha 0.5 under CGContextSetAlpha(0.5)
// paints at 0.25.
void setFill(CGContext& c) { cairo_set_source_rgba(c.cr_, c.fill_.r, c.fill_.g, c.fill_.b, c.fill_.a * c.alpha_); }
void setStroke(CGContext& c) {
    cairo_set_source_rgba(c.cr_, c.stroke_.r, c.stroke_.g, c.stroke_.b, c.stroke_.a * c.alpha_);
}

// The lookup is atomic, so it can be stored on one thread and loaded in drawBitmap on another.
std::atomic<CGImageSurfaceLookup> surfaceLookup{nullptr};

// A bitmap is mapped to its upright frame by bitmapToUpright, and that upright frame of
// uprightW×uprightH is scaled into rect. For example, a 200×100 bitmap drawn upright as 100×200
// into a 50×100 rect scales by 0.5 both ways.
void drawBitmap(CGContext& c, CGRect rect, const CGImageRef& image, CGAffineTransform bitmapToUpright, CGFloat uprightW,
                CGFloat uprightH, CGFloat alpha, CGBlendMode mode) {
    const CGImage& img = *image;
    // An empty image would make uprightW or uprightH zero in the scale below. Empty input draws
    // nothing.
    if (img.width() == 0 || img.height() == 0 || rect.size.width == 0 || rect.size.height == 0) return;
    CGImageSurfaceLookup lookup = surfaceLookup.load();
    // A lent surface gets its own reference, so the destroy at the end serves either source.
    cairo_surface_t* lent = lookup ? lookup(image) : nullptr;
    cairo_surface_t* src = lent ? cairo_surface_reference(lent) : surfaceFromImage(img);
    // This returns before the Drawing starts, so a caller's buffer is neither read nor written.
    if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(src);
        return;
    }
    CGContext::Drawing drawing(c);
    cairo_t* cr = c.cr_;
    // The save and restore confine the translate, scale, clip, source and operator to this one
    // draw. The operator set here overrides the one from CGContextSetBlendMode only until the
    // restore.
    cairo_save(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    cairo_scale(cr, rect.size.width / uprightW, rect.size.height / uprightH);
    cairo_matrix_t m;
    cairo_matrix_init(&m, bitmapToUpright.a, bitmapToUpright.b, bitmapToUpright.c, bitmapToUpright.d,
                      bitmapToUpright.tx, bitmapToUpright.ty);
    cairo_transform(cr, &m);
    // The clip is in bitmap coordinates, so the padded edge only feeds the filter at the border
    // and paints nothing outside the picture.
    cairo_rectangle(cr, 0, 0, static_cast<double>(img.width()), static_cast<double>(img.height()));
    cairo_clip(cr);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_t* pat = cairo_get_source(cr);
    // Edge pixels repeat outward, so a scaled picture does not fade at its border.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pat, filterFor(c.quality_));
    cairo_set_operator(cr, operatorFor(mode));
    // The image's own alpha is multiplied by the context's global alpha.
    cairo_paint_with_alpha(cr, alpha * c.alpha_);
    cairo_restore(cr);
    cairo_surface_destroy(src);
}

}   // namespace

// No release callback is given, so the caller keeps ownership of data.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceModel space, uint32_t bitmapInfo) {
    return CGBitmapContextCreateWithData(data, width, height, bitsPerComponent, bytesPerRow, space, bitmapInfo, {});
}

CGContextRef CGBitmapContextCreateWithData(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                           size_t bytesPerRow, CGColorSpaceModel space, uint32_t bitmapInfo,
                                           std::function<void(void*)> releaseData) {
    // Anything other than 8 bits per component, a zero side, or a side over 32767 gives null.
    if (bitsPerComponent != 8 || width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
    size_t bpp;
    // Alpha-only is taken in any space. Monochrome takes only AlphaNone. RGB takes NoneSkipLast or
    // premultiplied last or first.
    if (bitmapInfo == kCGImageAlphaOnly) {
        bpp = 1;
    } else if (space == CGColorSpaceModel::Monochrome) {
        if (bitmapInfo != kCGImageAlphaNone) return nullptr;
        bpp = 1;
    } else {
        if (bitmapInfo != kCGImageAlphaNoneSkipLast && bitmapInfo != kCGImageAlphaPremultipliedLast &&
            bitmapInfo != kCGImageAlphaPremultipliedFirst)
            return nullptr;
        bpp = 4;
    }
    // A zero stride means rows packed tight: width 100 RGB gives 400. A stride smaller than one
    // row is refused.
    if (bytesPerRow == 0) bytesPerRow = width * bpp;
    if (bytesPerRow < width * bpp) return nullptr;
    // data may be null; the context then draws only on its pooled surface, and
    // CGBitmapContextGetData gives null.
    auto ctx = std::make_shared<CGContext>(data, width, height, bytesPerRow, space, bitmapInfo);
    if (cairo_status(ctx->cr_) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Only a context that was made takes the buffer over.
    ctx->releaseData_ = std::move(releaseData);
    return ctx;
}

// Only ARGB32 image surfaces are wrapped, with NoneSkipLast or PremultipliedLast. With no caller
// buffer, beginDrawing and endDrawing do nothing and drawing lands straight on the surface.
CGContextRef CGBitmapContextCreateOverSurface(cairo_surface_t* surface, uint32_t bitmapInfo) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    if (bitmapInfo != kCGImageAlphaNoneSkipLast && bitmapInfo != kCGImageAlphaPremultipliedLast) return nullptr;
    const size_t w = static_cast<size_t>(cairo_image_surface_get_width(surface));
    const size_t h = static_cast<size_t>(cairo_image_surface_get_height(surface));
    auto ctx = std::make_shared<CGContext>(nullptr, w, h, w * 4, CGColorSpaceModel::RGB, bitmapInfo, surface);
    if (cairo_status(ctx->cr_) != CAIRO_STATUS_SUCCESS) return nullptr;
    return ctx;
}

// This drops the caller's reference; the context is destroyed with its last shared owner.
void CGContextRelease(CGContextRef& context) { context.reset(); }
CGImageRef CGBitmapContextCreateImage(const CGContextRef& context) { return context ? context->makeImage() : nullptr; }
size_t CGBitmapContextGetWidth(const CGContextRef& c) { return c ? c->width_ : 0; }
size_t CGBitmapContextGetHeight(const CGContextRef& c) { return c ? c->height_ : 0; }
// This is the caller's buffer, or null for a context without one.
void* CGBitmapContextGetData(const CGContextRef& c) { return c ? c->external_ : nullptr; }
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c) { return c ? c->bytesPerRow_ : 0; }

// The result maps a w×h bitmap's coordinates into the upright frame. For Down, (0,0) goes to
// (w,h); for Left, (0,0) goes to (0,w), the upright frame being h×w.
CGAffineTransform orientationTransform(UIImageOrientation o, CGFloat w, CGFloat h) {
    switch (o) {
    case UIImageOrientationDown: return {-1, 0, 0, -1, w, h};
    case UIImageOrientationLeft: return {0, -1, 1, 0, 0, w};
    case UIImageOrientationRight: return {0, 1, -1, 0, h, 0};
    case UIImageOrientationUpMirrored: return {-1, 0, 0, 1, w, 0};
    case UIImageOrientationDownMirrored: return {1, 0, 0, -1, 0, h};
    case UIImageOrientationLeftMirrored: return {0, 1, 1, 0, 0, 0};
    case UIImageOrientationRightMirrored: return {0, -1, -1, 0, h, w};
    default: return CGAffineTransformIdentity;
    }
}

// The image is drawn as stored: identity mapping, full alpha and normal blending, its rows going
// down from rect's origin.
void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
    if (!c || !image) return;
    drawBitmap(*c, rect, image, CGAffineTransformIdentity, static_cast<CGFloat>(image->width()),
               static_cast<CGFloat>(image->height()), 1.0, kCGBlendModeNormal);
}

// Where orientationSwapsSides holds for the orientation used, the upright width and height swap
// before scaling into rect.
void drawImageInRect(const CGContextRef& c, const UIImagePtr& image, CGRect rect, bool honourOrientation, CGFloat alpha,
                     CGBlendMode mode) {
    if (!c || !image || !image->CGImage()) return;
    const CGImage& img = *image->CGImage();
    CGFloat w = static_cast<CGFloat>(img.width()), h = static_cast<CGFloat>(img.height());
    UIImageOrientation o = honourOrientation ? image->imageOrientation() : UIImageOrientationUp;
    bool swap = orientationSwapsSides(o);
    drawBitmap(*c, rect, image->CGImage(), orientationTransform(o, w, h), swap ? h : w, swap ? w : h, alpha, mode);
}

// The operator, line settings, transform and clip ride in cairo's own saved state. The colours,
// alpha, quality and text state are pushed here alongside them.
void CGContextSaveGState(const CGContextRef& c) {
    cairo_save(c->cr_);
    c->savedColours_.push_back({c->fill_, c->stroke_});
    c->savedAlpha_.push_back(c->alpha_);
    c->savedQuality_.push_back(c->quality_);
    c->savedText_.push_back(c->text_);
}
void CGContextRestoreGState(const CGContextRef& c) {
    // A restore with nothing saved is ignored and leaves cairo's state alone.
    if (c->savedColours_.empty()) return;
    cairo_restore(c->cr_);
    c->fill_ = c->savedColours_.back().first;
    c->stroke_ = c->savedColours_.back().second;
    c->alpha_ = c->savedAlpha_.back();
    c->quality_ = c->savedQuality_.back();
    // The text position is no part of the saved state.
    CGPoint position = c->text_.position;
    c->text_ = c->savedText_.back();
    c->text_.position = position;
    c->savedText_.pop_back();
    c->savedColours_.pop_back();
    c->savedAlpha_.pop_back();
    c->savedQuality_.pop_back();
}
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty) { cairo_translate(c->cr_, tx, ty); }
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy) { cairo_scale(c->cr_, sx, sy); }
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q) { c->quality_ = q; }
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha) { c->alpha_ = std::clamp(alpha, 0.0, 1.0); }
// The mode goes straight into cairo's operator, so it is saved and restored with cairo's state.
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode) { cairo_set_operator(c->cr_, operatorFor(mode)); }

// The colour is stored only; it takes effect at the next fill through setFill.
void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    c->fill_ = {r, g, b, a};
}
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a) { c->fill_ = {gray, gray, gray, a}; }
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    c->stroke_ = {r, g, b, a};
}
void CGContextSetLineWidth(const CGContextRef& c, CGFloat width) { cairo_set_line_width(c->cr_, width); }
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap) {
    cairo_set_line_cap(c->cr_, cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                               : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join) {
    cairo_set_line_join(c->cr_, join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER);
}
// Any path built before is dropped: only the rectangle is filled, and cairo_fill consumes it.
void CGContextFillRect(const CGContextRef& c, CGRect r) {
    CGContext::Drawing drawing(*c);
    cairo_new_path(c->cr_);
    cairo_rectangle(c->cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    setFill(*c);
    cairo_fill(c->cr_);
}
// Where there is no alpha, clearing paints opaque black, the colour an opaque context starts with.
// The restore puts back the operator and source; fill_ is untouched.
void CGContextClearRect(const CGContextRef& c, CGRect r) {
    CGContext::Drawing drawing(*c);
    cairo_save(c->cr_);
    cairo_new_path(c->cr_);
    cairo_rectangle(c->cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    if (c->hasAlpha()) {
        cairo_set_operator(c->cr_, CAIRO_OPERATOR_CLEAR);
    } else {
        cairo_set_operator(c->cr_, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(c->cr_, 0, 0, 0);
    }
    cairo_fill(c->cr_);
    cairo_restore(c->cr_);
}
// A zero side would scale cairo's matrix to a non-invertible one. The path points are stored in
// device space, so the ellipse outlives the restore of the transform.
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect r) {
    if (r.size.width == 0 || r.size.height == 0) return;
    cairo_t* cr = c->cr_;
    cairo_save(cr);
    cairo_translate(cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    cairo_scale(cr, r.size.width / 2, r.size.height / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}
// Any earlier path is dropped, so only the ellipse is filled.
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect r) {
    CGContext::Drawing drawing(*c);
    cairo_new_path(c->cr_);
    CGContextAddEllipseInRect(c, r);
    setFill(*c);
    cairo_fill(c->cr_);
}
void CGContextBeginPath(const CGContextRef& c) { cairo_new_path(c->cr_); }
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y) { cairo_move_to(c->cr_, x, y); }
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y) { cairo_line_to(c->cr_, x, y); }
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat start, CGFloat end,
                     int clockwise) {
    // With the origin at the top left, growing angles turn clockwise on screen.
    if (clockwise)
        cairo_arc_negative(c->cr_, x, y, radius, start, end);
    else
        cairo_arc(c->cr_, x, y, radius, start, end);
}
void CGContextClosePath(const CGContextRef& c) { cairo_close_path(c->cr_); }
// The stroke consumes the current path.
void CGContextStrokePath(const CGContextRef& c) {
    CGContext::Drawing drawing(*c);
    setStroke(*c);
    cairo_stroke(c->cr_);
}
void CGContextFillPath(const CGContextRef& c) {
    CGContext::Drawing drawing(*c);
    setFill(*c);
    cairo_fill(c->cr_);
}
// Drawing straight through this pointer is not mirrored to a caller's buffer unless it happens
// inside a CGContextCairoDrawing.
cairo_t* CGContextGetCairo(const CGContextRef& c) { return c ? c->cr_ : nullptr; }
cairo_surface_t* cairoSurfaceFromImage(const CGImage& image) { return surfaceFromImage(image); }
void CGSetImageSurfaceLookup(CGImageSurfaceLookup lookup) { surfaceLookup.store(lookup); }

// This is the scope guard for callers drawing with raw cairo. A null context makes both ends do
// nothing.
CGContextCairoDrawing::CGContextCairoDrawing(const CGContextRef& c) : context_(c) {
    if (context_) context_->beginDrawing();
}
CGContextCairoDrawing::~CGContextCairoDrawing() {
    if (context_) context_->endDrawing();
}
cairo_t* CGContextCairoDrawing::cairo() const { return context_ ? context_->cr_ : nullptr; }
// The fill colour, with the global alpha, becomes the cairo source for a caller's own cairo
// drawing.
void CGContextSetCairoSourceToFill(const CGContextRef& c) { setFill(*c); }
void CGContextSetCairoSourceToStroke(const CGContextRef& c) { setStroke(*c); }
// The reference points into the context. Its position is kept across CGContextRestoreGState.
CGContextTextState& CGContextGetTextState(const CGContextRef& c) { return c->text_; }
