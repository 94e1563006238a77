// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velmora_image_utilities.h"

#include "platform/foundation/exception.h"
#include "platform/graphics/image_context.h"
#include "platform/graphics/image_mask.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An image counts only when it has a bitmap behind it.
bool hasPixels(const UIImagePtr& image) { return image && image->CGImage(); }

// Every UIGraphicsBeginImageContext call in this file is ended through here, right after its image
// is taken.
UIImagePtr takeImageAndEnd() {
    UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

// Whole pixels of a size in points, 0 for anything that is not a positive number.
int truncatedSide(CGFloat side) {
    // !(side >= 1) also rejects NaN. Fractions truncate, so 2.9 gives 2 and 0.5 gives 0, and
    // anything above 1e9 gives 0.
    if (!(side >= 1) || side > 1e9) return 0;
    return static_cast<int>(side);
}

void setFill(const CGContextRef& ctx, const UIColor& c) {
    CGContextSetRGBFillColor(ctx, c.red(), c.green(), c.blue(), c.alpha());
}

// The image redrawn at its pixel size into a premultiplied ARGB context.
CGImageRef copyImageWithAlpha(const CGImageRef& image) {
    // Returns null when the context cannot be made, for example when a side is over 32767 pixels.
    if (!image) return nullptr;
    CGContextRef ctx = VelmoraImageUtilities::newARGBBitmapContextFromSize(
        CGSizeMake(static_cast<CGFloat>(image->width()), static_cast<CGFloat>(image->height())));
    if (!ctx) return nullptr;
    CGContextDrawImage(ctx, CGRectMake(0, 0, image->width(), image->height()), image);
    return CGBitmapContextCreateImage(ctx);
}

// The image's alpha at its pixel size as an image mask. Mask samples keep
// drawing out, so the alpha is turned over (255 − a) unless asked to stay.
CGImageRef imageMaskFromImage(const CGImageRef& image, bool keepAlpha) {
    if (!image) return nullptr;
    size_t w = image->width(), h = image->height();
    // One byte per pixel, so the row length in bytes equals the width.
    auto bytes = std::make_shared<std::vector<uint8_t>>(w * h, 0);
    CGContextRef ctx =
        CGBitmapContextCreate(bytes->data(), w, h, 8, w, CGColorSpaceModel::Monochrome, kCGImageAlphaOnly);
    if (!ctx) return nullptr;
    CGContextDrawImage(ctx, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), image);
    // The shared pointer, not the context, keeps the bytes alive for the mask made below.
    CGContextRelease(ctx);
    // Opaque 255 becomes 0, and transparent 0 becomes 255.
    if (!keepAlpha)
        for (uint8_t& a : *bytes) a = static_cast<uint8_t>(255 - a);
    return CGImageMaskCreate(w, h, 8, 8, w, bytes, nullptr, false);
}

// An ARGB context over a buffer: the caller's, or one the context owns.
CGContextRef argbContext(CGSize size, std::span<uint8_t> buffer) {
    // The sides are truncated to whole pixels at 4 bytes each. For example, 100.7x50 becomes
    // 100x50, which needs 20000 bytes.
    int w = truncatedSide(size.width), h = truncatedSide(size.height);
    size_t bytes = 4 * static_cast<size_t>(w) * static_cast<size_t>(h);
    // The sizes a context can take are checked before anything is allocated.
    if (w == 0 || h == 0 || w > 32767 || h > 32767 || (!buffer.empty() && buffer.size() < bytes)) {
        std::fputs("Context not created!\n", stderr);
        return nullptr;
    }
    // With a caller's buffer, the context draws straight into it, and the caller keeps ownership
    // of it.
    if (!buffer.empty())
        return CGBitmapContextCreate(buffer.data(), w, h, 8, 4 * w, CGColorSpaceModel::RGB,
                                     kCGImageAlphaPremultipliedFirst);
    // calloc zeroes the bytes, so an owned context starts fully transparent.
    void* data = std::calloc(bytes, 1);
    if (!data) {
        std::fputs("Memory not allocated!\n", stderr);
        return nullptr;
    }
    // The release callback frees the buffer together with the context.
    CGContextRef ctx = CGBitmapContextCreateWithData(data, w, h, 8, 4 * w, CGColorSpaceModel::RGB,
                                                     kCGImageAlphaPremultipliedFirst, [](void* p) { std::free(p); });
    if (!ctx) {
        std::free(data);
        std::fputs("Context not created!\n", stderr);
    }
    return ctx;
}

// Gives the value of one hexadecimal digit in either case, or -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal scan as the platform's scanner makes it: spaces skipped, an
// optional 0x, then digits; too many digits read as the largest value.
bool scanHex(const std::string& text, uint32_t& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // The 0x is skipped only when a digit follows it. So "0x" alone reads as the single digit 0
    // and stops at the x.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t v = 0;
    bool any = false, overflow = false;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        any = true;
        v = v * 16 + static_cast<uint64_t>(hexDigit(text[i]));
        // Clamping as soon as the value passes 32 bits keeps v within 64 bits however many digits
        // follow. For example, nine f's give 0xFFFFFFFF.
        if (v > UINT32_MAX) overflow = true, v = UINT32_MAX;
    }
    // When no digit was read, value is left untouched and the scan fails.
    if (!any) return false;
    value = overflow ? UINT32_MAX : static_cast<uint32_t>(v);
    return true;
}

}   // namespace

// Passes the longer side of the point size as the limit. For a bitmap whose scale is above 1, this
// is less than its pixel side, so the picture is also scaled down.
UIImagePtr VelmoraImageUtilities::fixRotation(const UIImagePtr& image) {
    if (!hasPixels(image)) return nullptr;
    CGSize s = image->size();
    return scaleAndRotateImage(image, static_cast<int>(std::max(s.width, s.height)));
}

UIImagePtr VelmoraImageUtilities::scaleAndRotateImage(const UIImagePtr& image, int maxSide) {
    if (!hasPixels(image)) return nullptr;
    UIImageOrientation o = image->imageOrientation();
    // An orientation outside the eight known values throws instead of drawing.
    if (o < UIImageOrientationUp || o > UIImageOrientationRightMirrored)
        throw NSException(NSInternalInconsistencyException, "Invalid image orientation");
    CGFloat W = static_cast<CGFloat>(image->CGImage()->width()), H = static_cast<CGFloat>(image->CGImage()->height());
    // The aspect comes from the bitmap's pixels: the longer side becomes maxSide and the other
    // side is truncated. With maxSide 1000, a 4000x3000 bitmap gives 1000x750 and a 3000x4000
    // bitmap gives 750x1000. A square bitmap takes the second branch and gives 1000x1000.
    CGFloat r = W / H;
    CGSize target =
        r > 1 ? CGSizeMake(maxSide, static_cast<int>(maxSide / r)) : CGSizeMake(static_cast<int>(r * maxSide), maxSide);
    // A very thin picture can truncate its short side to 0, and then nothing is drawn and null
    // comes back.
    if (!(target.width >= 1 && target.height >= 1)) return nullptr;
    bool swap = orientationSwapsSides(o);
    // For the quarter-turn orientations, the canvas takes the target with its sides exchanged.
    CGSize canvas = swap ? CGSizeMake(target.height, target.width) : target;
    CGFloat sx = target.width / W, sy = target.height / H;
    UIGraphicsBeginImageContext(canvas);
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    if (ctx) {
        CGContextClearRect(ctx, CGRectMake(0, 0, image->size().width, image->size().height));
        // The picture upright, each side scaled by its own factor; for the
        // quarter turns the bitmap's width lies along the canvas's height.
        CGRect rect = swap ? CGRectMake(0, 0, sx * H, sy * W) : CGRectMake(0, 0, sx * W, sy * H);
        drawImageInRect(ctx, image, rect);
    }
    return takeImageAndEnd();
}

UIImagePtr VelmoraImageUtilities::grayscaleImage(const UIImagePtr& image) {
    if (!hasPixels(image)) return nullptr;
    const CGImageRef& cg = image->CGImage();
    CGContextRef ctx = CGBitmapContextCreate(nullptr, cg->width(), cg->height(), 8, 0, CGColorSpaceModel::Monochrome,
                                             kCGImageAlphaNone);
    if (!ctx) return nullptr;
    CGContextDrawImage(ctx, CGRectMake(0, 0, cg->width(), cg->height()), cg);
    // A row length of 0 lets the context choose its own. The result takes the screen scale and the
    // Up orientation, whatever the source had.
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx), mainScreenScale(), UIImageOrientationUp);
}

UIImagePtr VelmoraImageUtilities::newUIImageWithSize(CGSize size, std::optional<UIColor> color) {
    // At scale 1 the pixel size equals the given point size. Without a colour, nothing is filled.
    UIGraphicsBeginImageContextWithOptions(size, false, 1.0);
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    if (ctx && color) {
        setFill(ctx, *color);
        CGContextFillRect(ctx, CGRectMake(0, 0, size.width, size.height));
    }
    return takeImageAndEnd();
}

CGImageRef VelmoraImageUtilities::newGrayscaleCGImage(const UIImagePtr& image) {
    if (!hasPixels(image)) return nullptr;
    // The sides come from the point size, truncated. For a bitmap of scale 2 that is half its
    // pixels, so the picture is drawn scaled down.
    int w = truncatedSide(image->size().width), h = truncatedSide(image->size().height);
    CGContextRef ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceModel::Monochrome, kCGImageAlphaNone);
    if (!ctx) return nullptr;
    CGContextDrawImage(ctx, CGRectMake(0, 0, w, h), image->CGImage());
    return CGBitmapContextCreateImage(ctx);
}

CGContextRef VelmoraImageUtilities::newARGBBitmapContextFromSizeAndBuffer(CGSize size, std::span<uint8_t> buffer) {
    return argbContext(size, buffer);
}

CGContextRef VelmoraImageUtilities::newARGBBitmapContextFromSize(CGSize size) { return argbContext(size, {}); }

UIImagePtr VelmoraImageUtilities::scaleImageToSize(const UIImagePtr& image, CGSize size) {
    // Always asks for high-quality interpolation.
    return scaleImageToSizeQualityHi(image, size, true);
}

UIImagePtr VelmoraImageUtilities::scaleImageToSizeQualityHi(const UIImagePtr& image, CGSize size, bool qualityHi) {
    if (!hasPixels(image)) return nullptr;
    UIGraphicsBeginImageContext(size);
    if (CGContextRef ctx = UIGraphicsGetCurrentContext()) {
        if (qualityHi) CGContextSetInterpolationQuality(ctx, kCGInterpolationHigh);
        // Our image contexts keep the origin at the top left and draw a bitmap
        // upright there, so the flip a bottom-up context needs is already made.
        CGContextDrawImage(ctx, CGRectMake(0, 0, size.width, size.height), image->CGImage());
    }
    return takeImageAndEnd();
}

// Takes its arguments and does nothing with them.
void VelmoraImageUtilities::debugSaveUIImage(const UIImagePtr&, const std::string&) {}

// Starts just past the corner at (minX, minY) and runs edge by edge, rounding each corner with an
// arc of radius r. For example, a 100x40 rectangle asked for radius 30 is clamped to 20, so its
// short sides become full semicircles.
CGMutablePathRef VelmoraImageUtilities::newPathForRoundedRect(CGRect rect, CGFloat radius) {
    CGRect R = CGRectStandardize(rect);
    // A radius past half the shorter side would make the corners overlap.
    CGFloat r = std::clamp<CGFloat>(radius, 0, std::min(R.size.width, R.size.height) / 2);
    CGFloat minX = R.origin.x, minY = R.origin.y, maxX = minX + R.size.width, maxY = minY + R.size.height;
    CGFloat iMinX = minX + r, iMinY = minY + r, iMaxX = maxX - r, iMaxY = maxY - r;
    CGMutablePathRef path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, iMinX, minY);
    CGPathAddLineToPoint(path, nullptr, iMaxX, minY);
    CGPathAddArcToPoint(path, nullptr, maxX, minY, maxX, iMinY, r);
    CGPathAddLineToPoint(path, nullptr, maxX, iMaxY);
    CGPathAddArcToPoint(path, nullptr, maxX, maxY, iMaxX, maxY, r);
    CGPathAddLineToPoint(path, nullptr, iMinX, maxY);
    CGPathAddArcToPoint(path, nullptr, minX, maxY, minX, iMaxY, r);
    CGPathAddLineToPoint(path, nullptr, minX, iMinY);
    CGPathAddArcToPoint(path, nullptr, minX, minY, iMinX, minY, r);
    CGPathCloseSubpath(path);
    return path;
}

UIImagePtr VelmoraImageUtilities::maskImage(const UIImagePtr& image, const UIImagePtr& maskImage) {
    if (!hasPixels(image) || !hasPixels(maskImage)) return nullptr;
    // Because the mask uses the inverted alpha, the image is kept where the mask picture is opaque
    // and dropped where it is transparent.
    CGImageRef mask = imageMaskFromImage(maskImage->CGImage(), false);
    // A bitmap without alpha is first redrawn into an ARGB context, so the masked image has an
    // alpha channel to carry the cut.
    CGImageRef source = image->CGImage()->hasAlpha() ? image->CGImage() : copyImageWithAlpha(image->CGImage());
    CGImageRef masked = CGImageCreateWithMask(source, mask);
    return UIImage::imageWithCGImage(masked, mainScreenScale(), UIImageOrientationUp);
}

UIImagePtr VelmoraImageUtilities::noScaleResizeImageToNewSizeBackgroundColor(const UIImagePtr& image, CGSize newSize,
                                                                             const UIColor& color) {
    if (!hasPixels(image)) return nullptr;
    CGSize s = image->size();
    // The offset centres the image, truncated toward zero. For example, 200 wide into 100 wide
    // gives x -50, and 100 into 200 gives +50.
    CGPoint offset = CGPointMake(-static_cast<int>((s.width - newSize.width) * 0.5),
                                 -static_cast<int>((s.height - newSize.height) * 0.5));
    return noScaleResizeImageToNewSizeBackgroundColorOffsetPoint(image, newSize, color, offset);
}

UIImagePtr VelmoraImageUtilities::noScaleResizeImageToNewSizeBackgroundColorOffsetPoint(const UIImagePtr& image,
                                                                                        CGSize newSize,
                                                                                        const UIColor& color,
                                                                                        CGPoint offset) {
    if (!hasPixels(image)) return nullptr;
    CGSize s = image->size();
    // An image already of that size comes back as the same object, and no background colour is
    // applied.
    if (s == newSize) return image;
    UIGraphicsBeginImageContextWithOptions(newSize, false, 0.0);
    if (CGContextRef ctx = UIGraphicsGetCurrentContext()) {
        setFill(ctx, color);
        CGContextFillRect(ctx, CGRectMake(0, 0, newSize.width, newSize.height));
        // The offset counts from the lower left; the context's origin is the top left.
        drawImageInRect(ctx, image, CGRectMake(offset.x, newSize.height - offset.y - s.height, s.width, s.height));
    }
    return takeImageAndEnd();
}

UIImagePtr VelmoraImageUtilities::imageWithColor(const UIColor& color, CGSize size) {
    CGFloat scale = mainScreenScale();
    // The point size is multiplied by the screen scale and drawn at scale 1. For example, 10x10 on
    // a scale-2 screen gives a 20x20 pixel image whose scale is 1.
    CGSize pixels = CGSizeMake(size.width * scale, size.height * scale);
    UIGraphicsBeginImageContextWithOptions(pixels, false, 1.0);
    if (CGContextRef ctx = UIGraphicsGetCurrentContext()) {
        setFill(ctx, color);
        CGContextFillRect(ctx, CGRectMake(0, 0, pixels.width, pixels.height));
    }
    return takeImageAndEnd();
}

std::vector<UIImagePtr> VelmoraImageUtilities::sliceHorizontalImage(const UIImagePtr& image, int pieces) {
    std::vector<UIImagePtr> slices;
    if (pieces <= 0 || !hasPixels(image)) return slices;
    CGFloat s = mainScreenScale();
    CGSize size = image->size();
    // Each strip is w pixels wide, truncated. For example, 300 points at screen scale 2 cut into 3
    // pieces gives 200 pixels each, and fractional leftovers are lost.
    unsigned w = static_cast<unsigned>(s * size.width / pieces), h = static_cast<unsigned>(s * size.height);
    CGContextRef ctx = newARGBBitmapContextFromSize(CGSizeMake(w, h));
    if (!ctx) return slices;
    // Copy mode replaces the pixels instead of compositing over what the previous strip left.
    CGContextSetBlendMode(ctx, kCGBlendModeCopy);
    // The strips are cut at the screen's scale; a bitmap of another scale is
    // stretched to it, so every strip shows its own part of the picture.
    CGFloat toScreen = s / image->scale();
    CGRect whole = CGRectMake(0, 0, image->CGImage()->width() * toScreen, image->CGImage()->height() * toScreen);
    for (int i = 0; i < pieces; ++i) {
        CGContextClearRect(ctx, CGRectMake(0, 0, w, h));
        // Shifting the whole picture left by i strip widths brings strip i to the context's
        // origin.
        CGContextDrawImage(ctx, CGRectOffset(whole, -static_cast<CGFloat>(i) * w, 0), image->CGImage());
        slices.push_back(UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx), s, UIImageOrientationUp));
    }
    return slices;
}

void VelmoraImageUtilities::watermark(const CGContextRef& context, CGSize size, const UIImagePtr& image) {
    if (!context || !hasPixels(image)) return;
    CGContextSetBlendMode(context, kCGBlendModeNormal);
    CGContextSetAlpha(context, 1.0);
    // A square with half the width as its side is placed at (width - side, height - side). For
    // example, a 400x300 size gives a 200-point square at (200, 100).
    CGFloat side = static_cast<float>(size.width * 0.5);
    drawImageInRect(context, image, CGRectMake(size.width - side, size.height - side, side, side));
}

void VelmoraImageUtilities::seedFill(VelmoraPixelMap& map, int x, int y, uint32_t color) {
    // Heckbert's scanline seed fill. A segment is a run [xl, xr] of row y
    // whose neighbours in row y + dy remain to be looked at.
    struct Segment {
        int16_t y, xl, xr, dy;
    };
    constexpr size_t kMaxSegments = 10000;
    // Coordinates are stored in int16_t, so the map's last index is kept at 32766 or less, which
    // leaves room for y + dy.
    const int x0 = 0, y0 = 0, x1 = map.width() - 1, y1 = map.height() - 1;
    if (x < x0 || x > x1 || y < y0 || y > y1 || x1 > 32766 || y1 > 32766) return;
    // The pixels are read as 32-bit words with a row stride equal to the width, so the map is
    // taken to hold 4 bytes per pixel with no row padding.
    uint32_t* px = reinterpret_cast<uint32_t*>(map.pixelData());
    const size_t stride = static_cast<size_t>(map.width());
    auto at = [&](int cx, int cy) -> uint32_t& { return px[static_cast<size_t>(cy) * stride + cx]; };
    const uint32_t old = at(x, y);
    // If the new colour matched the old one, filled pixels would still match and be pushed again
    // without end.
    if (old == color) return;
    std::vector<Segment> stack;
    stack.reserve(kMaxSegments);
    // A push past the limit is dropped, so a very ragged region may stay partly unfilled.
    auto push = [&](int sy, int xl, int xr, int dy) {
        // A segment whose next row would lie outside the map is never pushed.
        if (stack.size() < kMaxSegments && sy + dy >= y0 && sy + dy <= y1)
            stack.push_back({static_cast<int16_t>(sy), static_cast<int16_t>(xl), static_cast<int16_t>(xr),
                             static_cast<int16_t>(dy)});
    };
    push(y, x, x, 1);
    // This push is (y+1) looking up by -1, so popping it first fills row y around the seed. The
    // push above later scans the row below.
    push(y + 1, x, x, -1);   // the seed segment, popped first
    while (!stack.empty()) {
        Segment seg = stack.back();
        stack.pop_back();
        int dy = seg.dy, cy = seg.y + dy, sx1 = seg.xl, sx2 = seg.xr;
        int cx = sx1;
        // Fills leftward from the parent segment's left end.
        for (; cx >= x0 && at(cx, cy) == old; --cx) at(cx, cy) = color;
        int left;
        // If the pixel at sx1 was not filled, there is nothing to extend here, so the search goes
        // on for the next old pixel inside the parent span.
        if (cx >= sx1) goto skip;
        left = cx + 1;
        // A run reaching further left than its parent also has pixels in the row it came from that
        // were not looked at, so that row is checked again.
        if (left < sx1) push(cy, left, sx1 - 1, -dy);   // leak on the left
        cx = sx1 + 1;
        do {
            for (; cx <= x1 && at(cx, cy) == old; ++cx) at(cx, cy) = color;
            // The run just filled, [left, cx-1], schedules a look at the next row in the same
            // direction.
            push(cy, left, cx - 1, dy);
            if (cx > sx2 + 1) push(cy, sx2 + 1, cx - 1, -dy);   // leak on the right
        skip:
            // Skips to the next pixel still of the old colour within the parent's span. The outer
            // loop goes on only while that pixel is inside the span.
            for (++cx; cx <= sx2 && at(cx, cy) != old; ++cx) {}
            left = cx;
        } while (cx <= sx2);
    }
}

UIColor VelmoraImageUtilities::colorFromHexString(const std::string& text) {
    std::string hex;
    // A '#' is dropped wherever it stands, not only at the front.
    for (char c : text)
        if (c != '#') hex += c;
    // Three digits are doubled one by one. For example, "f0a" becomes "ff00aa", and below it gets
    // "ff" for alpha.
    if (hex.size() == 3) hex = std::string{hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    // Six digits get full alpha. Other lengths are scanned as they are, so eight digits read as
    // RRGGBBAA.
    if (hex.size() == 6) hex += "ff";
    uint32_t v = 0;
    // Text with no leading hex digit gives the clear colour.
    if (!scanHex(hex, v)) return UIColor::clearColor();
    // The channels run from the top byte down. For example, 0xff00aaff gives red 1, green 0, blue
    // 170/255 ≈ 0.667 and alpha 1.
    return UIColor(static_cast<float>(v >> 24) / 255.0f, static_cast<float>((v >> 16) & 255) / 255.0f,
                   static_cast<float>((v >> 8) & 255) / 255.0f, static_cast<float>(v & 255) / 255.0f);
}
