// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/image_drawing.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// NaN fails both > 0 tests, and isfinite rejects infinities.
bool hasArea(CGSize s) { return s.width > 0 && s.height > 0 && std::isfinite(s.width) && std::isfinite(s.height); }

// The size checked is in points, after scale and orientation, so a bitmap at an unusable scale is
// not drawable.
bool drawable(const UIImagePtr& image) { return image && image->CGImage() && hasArea(image->size()); }

// The image context's picture, the context ended either way.
UIImagePtr takeImageAndEnd() {
    // The context is ended even when no image came out of it, so begin and end stay paired on the
    // thread's stack.
    UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

// The matte conversion bitmap: w × h, RGBA premultiplied, zeroed, with the
// image drawn over it at one pixel a point. Empty when the size has no pixel.
std::vector<uint8_t> drawnPremultiplied(const UIImagePtr& image, size_t& w, size_t& h) {
    // The sizes are reset first so that every early return leaves the caller 0 × 0.
    w = h = 0;
    if (!drawable(image)) return {};
    CGSize s = image->size();
    // Points are truncated to whole pixels. A 201 × 101 pixel bitmap at scale 2 is 100.5 × 50.5
    // points and gets a 100 × 50 buffer.
    w = static_cast<size_t>(s.width);
    h = static_cast<size_t>(s.height);
    if (w == 0 || h == 0) return {};
    // The buffer is zeroed, so whatever the drawing leaves uncovered stays fully transparent.
    std::vector<uint8_t> buffer(w * h * 4, 0);
    CGContextRef ctx =
        CGBitmapContextCreate(buffer.data(), w, h, 8, w * 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast);
    if (!ctx) return {};
    drawImageInRect(ctx, image, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)));
    CGContextRelease(ctx);   // the drawing is in buffer already
    return buffer;
}

// The image is made from the changed buffer itself: a context made its own
// copy of the bytes when it was created.
UIImagePtr imageFromBuffer(const std::vector<uint8_t>& buffer, size_t w, size_t h) {
    // The result is at scale 1 and upright, with rows w × 4 bytes apart.
    return UIImage::imageWithCGImage(
        CGImage::createCopy(w, h, 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast, buffer.data(), w * 4));
}

// The picture is a white square with a black shape inset by border on every side, at scale 1. When
// the inset leaves nothing, for example size 10 × 10 with border 5, the image is all white.
// Without a context the result is null.
template <class FillShape>
UIImagePtr shapeImage(CGSize size, float border, FillShape fillShape) {
    if (!hasArea(size)) return nullptr;
    UIGraphicsBeginImageContext(size);
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    if (ctx) {
        CGRect whole = CGRectMake(0, 0, size.width, size.height);
        CGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
        CGContextFillRect(ctx, whole);
        CGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
        CGRect inner = CGRectInset(whole, border, border);
        if (!CGRectIsEmpty(inner)) fillShape(ctx, inner);
    }
    return takeImageAndEnd();
}

}   // namespace

// Only red is read. It is stretched about 127 by factor, clamped to 0 to 255 and inverted; green
// and blue are zeroed and the fourth byte is kept. With factor 2, a red of 200 stretches to 273,
// clamps to 255 and ends as 0. A red of 50 gives −27, then 0, and ends as 255.
UIImagePtr UIImageDrawing::negativeImageRedContrast(const UIImagePtr& image, float factor) {
    size_t w, h;
    std::vector<uint8_t> px = drawnPremultiplied(image, w, h);
    if (px.empty()) return nullptr;
    for (size_t i = 0; i < px.size(); i += 4) {
        // (red − 127) is a whole number; the stretch is in single precision
        // and truncates toward zero, so 42 gives −0.5 and then 0.
        float stretched = static_cast<float>(static_cast<int>(px[i]) - 127) * factor + 127.0f;
        int c = stretched > 0 ? static_cast<int>(std::min(stretched, 255.0f)) : 0;
        px[i] = static_cast<uint8_t>(255 - c);
        px[i + 1] = 0;
        px[i + 2] = 0;
    }
    return imageFromBuffer(px, w, h);
}

// The three color bytes of each pixel are inverted and the fourth byte is left as drawn.
UIImagePtr UIImageDrawing::negativeImage(const UIImagePtr& image) {
    size_t w, h;
    std::vector<uint8_t> px = drawnPremultiplied(image, w, h);
    if (px.empty()) return nullptr;
    for (size_t i = 0; i < px.size(); i += 4)
        for (size_t k = 0; k < 3; ++k) px[i + k] = static_cast<uint8_t>(255 - px[i + k]);
    return imageFromBuffer(px, w, h);
}

// The stored bitmap is drawn directly into the size given, rather than the UIImage.
UIImagePtr UIImageDrawing::scaleToSize(const UIImagePtr& image, CGSize size) {
    if (!drawable(image) || !hasArea(size)) return nullptr;
    UIGraphicsBeginImageContext(size);
    // Our image contexts keep the origin at the top left and draw a bitmap
    // upright there, so the flip a bottom-up context needs is already made.
    if (CGContextRef ctx = UIGraphicsGetCurrentContext())
        CGContextDrawImage(ctx, CGRectMake(0, 0, size.width, size.height), image->CGImage());
    return takeImageAndEnd();
}

// rect is in pixels of the stored bitmap, and the result keeps its pixel format. CGRectStandardize
// turns negative widths and heights into positive ones first.
UIImagePtr UIImageDrawing::croppedImageScale(const UIImagePtr& image, CGRect rect, float scale) {
    if (!image || !image->CGImage()) return nullptr;
    const CGImage& cg = *image->CGImage();
    rect = CGRectStandardize(rect);
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !hasArea(rect.size)) return nullptr;
    // The platform's crop: the part of rect inside the bitmap, out to whole pixels.
    CGFloat x0 = std::max(0.0, std::floor(rect.origin.x));
    CGFloat y0 = std::max(0.0, std::floor(rect.origin.y));
    // On an 8 × 8 bitmap, rect (−2.5, 1.2, 10, 5) gives x0 = 0, y0 = 1, x1 = min(8, 8) = 8 and y1
    // = min(8, 7) = 7, so 8 × 6 pixels are copied from row 1.
    CGFloat x1 = std::min(static_cast<CGFloat>(cg.width()), std::ceil(rect.origin.x + rect.size.width));
    CGFloat y1 = std::min(static_cast<CGFloat>(cg.height()), std::ceil(rect.origin.y + rect.size.height));
    // A rect wholly outside the bitmap gives null.
    if (x1 <= x0 || y1 <= y0) return nullptr;
    size_t x = static_cast<size_t>(x0), y = static_cast<size_t>(y0);
    CGImageRef part =
        CGImage::createCopy(static_cast<size_t>(x1) - x, static_cast<size_t>(y1) - y, cg.bytesPerPixel(),
                            cg.colorSpace(), cg.alphaInfo(), cg.row(y) + x * cg.bytesPerPixel(), cg.bytesPerRow());
    // The crop keeps the source's orientation, and its scale is the one given.
    return UIImage::imageWithCGImage(part, scale, image->imageOrientation());
}

UIImagePtr UIImageDrawing::croppedImage(const UIImagePtr& image, CGRect rect) {
    return croppedImageScale(image, rect, 1.0f);
}

// The new image shares the same bitmap; only the scale changes.
UIImagePtr UIImageDrawing::setScale(const UIImagePtr& image, float scale) {
    if (!image) return nullptr;
    return UIImage::imageWithCGImage(image->CGImage(), scale, image->imageOrientation());
}

// The copy is redrawn at scale 1 at the image's point size, so a scale-2 image comes back with
// half the pixels on each side.
UIImagePtr UIImageDrawing::Copy(const UIImagePtr& image) {
    if (!drawable(image)) return nullptr;
    CGSize size = image->size();
    UIGraphicsBeginImageContext(size);
    drawImageInRect(UIGraphicsGetCurrentContext(), image, CGRectMake(0, 0, size.width, size.height));
    return takeImageAndEnd();
}

UIImagePtr UIImageDrawing::imageWithImageScaledToSizeInRectScaleRetina(const UIImagePtr& image, CGSize size,
                                                                       CGRect rect, bool retina) {
    if (!drawable(image) || !hasArea(size)) return nullptr;
    // The opaque 2× context is used only when the screen scale is exactly 2. Otherwise a
    // transparent context at scale 1 is used.
    if (retina && mainScreenScale() == 2.0)
        UIGraphicsBeginImageContextWithOptions(size, true, 2.0);
    else
        UIGraphicsBeginImageContext(size);
    // rect is in points of the new context and may reach past its edges; the part outside is cut
    // off.
    drawImageInRect(UIGraphicsGetCurrentContext(), image, rect);
    return takeImageAndEnd();
}

UIImagePtr UIImageDrawing::imageWithImageScaledToSizeInRect(const UIImagePtr& image, CGSize size, CGRect rect) {
    return imageWithImageScaledToSizeInRectScaleRetina(image, size, rect, false);
}

UIImagePtr UIImageDrawing::imageWithImageScaledToFitToSize(const UIImagePtr& image, CGSize size) {
    if (!drawable(image) || !hasArea(size)) return nullptr;
    CGSize is = image->size();
    CGFloat byWidth = size.width / is.width, byHeight = size.height / is.height;
    // The smaller factor keeps the whole image. A 400 × 200 image into 100 × 100 gives factor 0.25
    // and a 100 × 50 result.
    CGFloat s = byWidth < byHeight ? byWidth : byHeight;
    CGSize fitted = CGSizeMake(s * is.width, s * is.height);
    return imageWithImageScaledToSizeInRect(image, fitted, CGRectMake(0, 0, fitted.width, fitted.height));
}

UIImagePtr UIImageDrawing::imageWithImageScaledToFillToSize(const UIImagePtr& image, CGSize size) {
    if (!drawable(image) || !hasArea(size)) return nullptr;
    CGSize is = image->size();
    CGFloat byWidth = size.width / is.width, byHeight = size.height / is.height;
    CGRect rect;
    // The larger factor covers the whole size, centred on the axis that overflows. A 400 × 200
    // image into 100 × 100 gives byHeight 0.5, so the rect is (−50, 0, 200, 100).
    if (byWidth > byHeight) {
        CGFloat h = byWidth * is.height;
        rect = CGRectMake(0, (size.height - h) * 0.5, byWidth * is.width, h);
    } else {
        CGFloat w = byHeight * is.width;
        rect = CGRectMake((size.width - w) * 0.5, 0, w, byHeight * is.height);
    }
    return imageWithImageScaledToSizeInRect(image, size, rect);
}

UIImagePtr UIImageDrawing::imageWithColor(RGBAColor color, CGRect bounds) {
    if (!hasArea(bounds.size)) return nullptr;
    // Scale 0 makes the context at the main screen's scale.
    UIGraphicsBeginImageContextWithOptions(bounds.size, false, 0.0);
    if (CGContextRef ctx = UIGraphicsGetCurrentContext()) {
        CGContextSetRGBFillColor(ctx, color.r, color.g, color.b, color.a);
        CGContextFillRect(ctx, bounds);
    }
    return takeImageAndEnd();
}

UIImagePtr UIImageDrawing::BlackCircleImage(CGSize size, float border) {
    return shapeImage(size, border, [](const CGContextRef& ctx, CGRect r) { CGContextFillEllipseInRect(ctx, r); });
}

UIImagePtr UIImageDrawing::BlackRectangleImage(CGSize size, float border) {
    return shapeImage(size, border, [](const CGContextRef& ctx, CGRect r) { CGContextFillRect(ctx, r); });
}

UIImagePtr UIImageDrawing::BlackRoundRectangleImage(CGSize size, float border, float radius) {
    return shapeImage(size, border, [radius](const CGContextRef& ctx, CGRect r) {
        // A radius past half the shorter side would make the corners overlap.
        CGFloat k = std::clamp<CGFloat>(radius, 0, std::min(r.size.width, r.size.height) / 2);
        CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
        CGContextBeginPath(ctx);
        // The path starts on the top edge and goes round the top-right, bottom-right, bottom-left
        // and top-left corners, each a quarter arc. Each CGContextAddArc adds the straight edge up
        // to its arc's start.
        CGContextMoveToPoint(ctx, x0 + k, y0);
        CGContextAddArc(ctx, x1 - k, y0 + k, k, -M_PI / 2, 0, 0);
        CGContextAddArc(ctx, x1 - k, y1 - k, k, 0, M_PI / 2, 0);
        CGContextAddArc(ctx, x0 + k, y1 - k, k, M_PI / 2, M_PI, 0);
        CGContextAddArc(ctx, x0 + k, y0 + k, k, M_PI, 3 * M_PI / 2, 0);
        CGContextClosePath(ctx);
        CGContextFillPath(ctx);
    });
}
