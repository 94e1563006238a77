// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/image_context.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

std::atomic<double> screenScale{2.0};

struct Entry {
    CGContextRef context;
    CGFloat scale;
};

// Each thread draws into its own stack, as the platform's contexts are per thread.
thread_local std::vector<Entry> stack;

size_t pixelCount(CGFloat pixels) {
    if (!(pixels < 1e9)) return 0;   // also NaN: no context
    return static_cast<size_t>(std::max(1.0, std::ceil(pixels - 1e-3)));
}

}   // namespace

CGFloat mainScreenScale() { return screenScale.load(); }
void setMainScreenScale(CGFloat scale) { screenScale.store(scale > 0 ? scale : 1.0); }

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1.0); }

CGSize UIGraphicsImageContextPixelSize(CGSize size, CGFloat scale) {
    if (scale <= 0) scale = mainScreenScale();
    // Pixel sizes round up, so a fractional point size is never cut short; a
    // size a thousandth of a pixel past a whole number (a factor computed in
    // single precision, 1024 * (1024.0f / 4000) * 4000) is taken as that number.
    size_t w = size.width > 0 ? pixelCount(size.width * scale) : 0;
    size_t h = size.height > 0 ? pixelCount(size.height * scale) : 0;
    return {static_cast<CGFloat>(w), static_cast<CGFloat>(h)};
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    if (scale <= 0) scale = mainScreenScale();
    CGSize pixels = UIGraphicsImageContextPixelSize(size, scale);
    size_t w = static_cast<size_t>(pixels.width), h = static_cast<size_t>(pixels.height);
    CGContextRef ctx;
    if (w > 0 && h > 0)
        ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceModel::RGB,
                                    opaque ? kCGImageAlphaNoneSkipLast : kCGImageAlphaPremultipliedLast);
    if (ctx) CGContextScaleCTM(ctx, scale, scale);
    // A context that could not be made still takes its place, so begin and end stay paired.
    stack.push_back({ctx, scale});
}

UIImagePtr UIGraphicsGetImageFromCurrentImageContext() {
    if (stack.empty() || !stack.back().context) return nullptr;
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(stack.back().context), stack.back().scale);
}

void UIGraphicsEndImageContext() {
    if (!stack.empty()) stack.pop_back();
}

void UIGraphicsPushContext(const CGContextRef& context, CGFloat scale) { stack.push_back({context, scale}); }
void UIGraphicsPopContext() { UIGraphicsEndImageContext(); }

CGContextRef UIGraphicsGetCurrentContext() { return stack.empty() ? nullptr : stack.back().context; }
