// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velmora_pixel_map.h"

#include "app/velmora_image_utilities.h"
#include "platform/foundation/atomic_file.h"
#include "platform/foundation/log.h"
#include "platform/foundation/search_paths.h"
#include "platform/graphics/context_text.h"
#include "platform/graphics/image_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The word of four bytes in memory order alpha, red, green, blue.
uint32_t wordFromBytes(int red, int green, int blue, int alpha) {
    // Packing the bytes in memory order and copying them with memcpy puts alpha in the first byte
    // the bitmap reads, whatever the processor's byte order. The casts to uint8_t keep each value
    // modulo 256, so 256 stores as 0 and -1 as 255.
    uint8_t bytes[4] = {static_cast<uint8_t>(alpha), static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                        static_cast<uint8_t>(blue)};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

// A name that stays inside the folder it is joined to.
bool isPlainFileName(const std::string& name) {
    // This rejects empty names, the two dot names, any slash and any embedded NUL, so folder +
    // name cannot climb out of the folder or be cut short.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}   // namespace

VelmoraPixelMapPtr VelmoraPixelMap::initWithSize(CGSize size) {
    CGContextRef ctx = VelmoraImageUtilities::newARGBBitmapContextFromSize(size);
    if (!ctx || !CGBitmapContextGetData(ctx)) return nullptr;
    VelmoraPixelMapPtr map(new VelmoraPixelMap);
    // Width and height are read back from the context, so word indexing matches the buffer the
    // context actually laid out.
    map->width_ = static_cast<int32_t>(CGBitmapContextGetWidth(ctx));
    map->height_ = static_cast<int32_t>(CGBitmapContextGetHeight(ctx));
    map->cgctx_ = std::move(ctx);
    map->pixelData_ = static_cast<uint8_t*>(CGBitmapContextGetData(map->cgctx_));
    // Clearing sets every byte to 0, so a new map starts fully transparent rather than with
    // whatever the buffer held.
    CGContextClearRect(map->cgctx_, CGRectMake(0, 0, map->width_, map->height_));
    return map;
}

VelmoraPixelMapPtr VelmoraPixelMap::initWithImage(const CGImageRef& image) {
    if (!image) return nullptr;
    VelmoraPixelMapPtr map =
        initWithSize(CGSizeMake(static_cast<CGFloat>(image->width()), static_cast<CGFloat>(image->height())));
    // The map has the image's pixel size, so this draws one image pixel per map pixel.
    if (map) CGContextDrawImage(map->cgctx_, CGRectMake(0, 0, map->width_, map->height_), image);
    return map;
}

VelmoraPixelMapPtr VelmoraPixelMap::copyWithNewSize(CGSize size) const {
    VelmoraPixelMapPtr copy = initWithSize(size);
    // This takes a snapshot of this map and draws it over the whole new map, scaling it to the new
    // width and height.
    if (copy) CGContextDrawImage(copy->cgctx_, CGRectMake(0, 0, copy->width_, copy->height_), copyCGImage());
    return copy;
}

CGImageRef VelmoraPixelMap::copyCGImage() const { return CGBitmapContextCreateImage(cgctx_); }

UIImagePtr VelmoraPixelMap::copyUIImage() const { return UIImage::imageWithCGImage(copyCGImage(), 1.0); }

UIImagePtr VelmoraPixelMap::copyUIImageAtScreenScale() const {
    return UIImage::imageWithCGImage(copyCGImage(), mainScreenScale(), UIImageOrientationUp);
}

void VelmoraPixelMap::clearWithColor(uint32_t fastColor) {
    // Multiplying in 64 bits means a zero or negative side returns here, and the product cannot
    // overflow int.
    if (static_cast<int64_t>(width_) * height_ <= 0) return;
    std::fill(words(), words() + static_cast<size_t>(width_) * height_, fastColor);
}

VelmoraPixelMapPtr VelmoraPixelMap::copyWithGaussianBlur(float sigma) const {
    VelmoraPixelMapPtr out = initWithSize(CGSizeMake(width_, height_));
    if (!out) return nullptr;
    float w[3];
    // With sigma 0 the centre weight would be exp of 0/0, which is not a number, so this case uses
    // the limit instead.
    if (sigma == 0 || std::isnan(sigma)) {
        // The limit of a vanishing sigma: the centre alone.
        w[0] = 0;
        w[1] = 1;
        w[2] = 0;
    } else {
        // For example, sigma 1 gives raw weights 0.607, 1 and 0.607 with a sum of 2.213,
        // normalised to 0.274, 0.452 and 0.274. The 2-D weight w[i] × w[j] then also sums to 1.
        for (int k = -1; k <= 1; ++k) w[k + 1] = static_cast<float>(std::exp(-0.5 * k * k / sigma / sigma));
        float sum = w[0] + w[1] + w[2];
        for (float& v : w) v /= sum;
    }
    const uint8_t* src = pixelData_;
    uint8_t* dst = out->pixelData_;
    for (int y = 0; y < height_; ++y) {
        // Clamping the neighbour indices at the borders repeats the edge row or column, so no read
        // leaves the buffer.
        int rows[3] = {std::max(0, y - 1), y, std::min(height_ - 1, y + 1)};
        for (int x = 0; x < width_; ++x) {
            int cols[3] = {std::max(0, x - 1), x, std::min(width_ - 1, x + 1)};
            for (int b = 0; b < 4; ++b) {
                float acc = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        acc += w[i] * w[j] * src[(static_cast<size_t>(rows[j]) * width_ + cols[i]) * 4 + b];
                // The weights sum to 1, so only float rounding could exceed 255; the cast then
                // truncates toward zero.
                dst[(static_cast<size_t>(y) * width_ + x) * 4 + b] = static_cast<uint8_t>(std::min(255.0f, acc));
            }
        }
    }
    return out;
}

std::optional<RGBAColor> VelmoraPixelMap::copyColorForPixelX(int x, int y) const {
    if (!contains(x, y)) return std::nullopt;
    const uint8_t* p = pixelData_ + (static_cast<size_t>(y) * width_ + x) * 4;
    // The values stay premultiplied: a half-transparent red stored as (128, 128, 0, 0) reads back
    // with red near 0.5, not 1.
    return RGBAColor{p[1] / 255.0, p[2] / 255.0, p[3] / 255.0, p[0] / 255.0};
}

uint32_t VelmoraPixelMap::fastColorForPixelX(int x, int y) const {
    // Because outside pixels read as 0, an outside read cannot be told from a transparent pixel.
    return contains(x, y) ? words()[static_cast<size_t>(y) * width_ + x] : 0;
}

void VelmoraPixelMap::setPixelXYFastColor(int x, int y, uint32_t fastColor) {
    if (contains(x, y)) words()[static_cast<size_t>(y) * width_ + x] = fastColor;
}

void VelmoraPixelMap::setPixelXYColor(int x, int y, RGBAColor color) {
    // Each component is scaled by 255 and truncated, so 0.5 becomes 127.
    setPixelXYRedGreenBlueAlpha(x, y, static_cast<int>(color.r * 255), static_cast<int>(color.g * 255),
                                static_cast<int>(color.b * 255), static_cast<int>(color.a * 255));
}

void VelmoraPixelMap::setPixelXYRedGreenBlueAlpha(int x, int y, int red, int green, int blue, int alpha) {
    setPixelXYFastColor(x, y, wordFromBytes(red, green, blue, alpha));
}

void VelmoraPixelMap::fillRowXStartXEndYFastColor(int start, int end, int y, uint32_t fastColor) {
    // A row off the map or a reversed range returns early. The second check below catches a range
    // lying wholly off one side: start 10, end 20 and width 8 clamp to start 10, end 7.
    if (y < 0 || y >= height_ || end < start) return;
    start = std::max(start, 0);
    end = std::min(end, width_ - 1);
    if (end < start) return;
    uint32_t* row = words() + static_cast<size_t>(y) * width_;
    std::fill(row + start, row + end + 1, fastColor);
}

void VelmoraPixelMap::fillRowXStartXEndYRedGreenBlueAlpha(int start, int end, int y, int red, int green, int blue,
                                                          int alpha) {
    fillRowXStartXEndYFastColor(start, end, y, wordFromBytes(red, green, blue, alpha));
}

namespace {

// The midpoint circle's octant, step by step from (0, r). The first step's
// eight points (or four rows) are the four points (or the middle row) the
// circle starts with, repeated.
template <class Step>
void forEachMidpointStep(int radius, Step step) {
    // For radius 3 the steps are (0, 3), (1, 3) and (2, 2): f runs −2, 1, then −3 after y drops
    // and 2 after x grows, when x < y fails. A radius of 0 or less yields the single step (0,
    // radius).
    int f = 1 - radius, ddx = 1, ddy = -2 * radius, x = 0, y = radius;
    step(x, y);
    while (x < y) {
        if (f >= 0) {
            --y;
            ddy += 2;
            f += ddy;
        }
        ++x;
        ddx += 2;
        f += ddx;
        step(x, y);
    }
}

}   // namespace

void VelmoraPixelMap::drawRasterCircleAtXYRadiusFastColor(int cx, int cy, int radius, uint32_t fastColor) {
    // Each step is mirrored into all eight octants. Points hit twice get the same word, so repeats
    // do no harm.
    forEachMidpointStep(radius, [&](int x, int y) {
        for (int sx : {x, -x})
            for (int sy : {y, -y}) {
                setPixelXYFastColor(cx + sx, cy + sy, fastColor);
                setPixelXYFastColor(cx + sy, cy + sx, fastColor);
            }
    });
}

void VelmoraPixelMap::drawRasterCircleAtXYRadiusColor(int cx, int cy, int radius, RGBAColor c) {
    uint32_t word = wordFromBytes(static_cast<int>(c.r * 255), static_cast<int>(c.g * 255), static_cast<int>(c.b * 255),
                                  static_cast<int>(c.a * 255));
    drawRasterCircleAtXYRadiusFastColor(cx, cy, radius, word);
}

void VelmoraPixelMap::fillRasterCircleAtXYRadiusFastColor(int cx, int cy, int radius, uint32_t fastColor) {
    forEachMidpointStep(radius, [&](int x, int y) {
        // Four spans per step cover the disc. Rows revisited by later steps are rewritten with the
        // same colour.
        fillRowXStartXEndYFastColor(cx - x, cx + x, cy + y, fastColor);
        fillRowXStartXEndYFastColor(cx - x, cx + x, cy - y, fastColor);
        fillRowXStartXEndYFastColor(cx - y, cx + y, cy + x, fastColor);
        fillRowXStartXEndYFastColor(cx - y, cx + y, cy - x, fastColor);
    });
}

void VelmoraPixelMap::fillRasterCircleAtXYRadiusColor(int cx, int cy, int radius, RGBAColor c) {
    uint32_t word = wordFromBytes(static_cast<int>(c.r * 255), static_cast<int>(c.g * 255), static_cast<int>(c.b * 255),
                                  static_cast<int>(c.a * 255));
    fillRasterCircleAtXYRadiusFastColor(cx, cy, radius, word);
}

void VelmoraPixelMap::ShowTextAtPoint(double x, double Y, std::string_view STR) {
    // This selects the font at 20 points; the size call below then overrides it to 50.
    CGContextSelectFont(cgctx_, "Helvetica", 20, kCGEncodingMacRoman);
    CGContextSetAlpha(cgctx_, 1.0);
    // Only the fill colour is set; the outline uses whatever stroke colour the context already
    // has.
    CGContextSetRGBFillColor(cgctx_, 0, 1, 0, 1);
    CGContextSetFontSize(cgctx_, 50);
    CGContextSetTextDrawingMode(cgctx_, kCGTextFillStroke);
    // The point counts from the lower left corner; the context's origin is the top left.
    CGContextShowTextAtPoint(cgctx_, x, height_ - Y, STR);
}

bool VelmoraPixelMap::debugDumpToTmp(const std::string& fileName) const {
    // The PNG is written into the temporary folder returned by NSTemporaryDirectory.
    return saveToPath(NSTemporaryDirectory(), fileName);
}

bool VelmoraPixelMap::saveToPath(const std::string& folder, const std::string& fileName) const {
    if (!isPlainFileName(fileName)) {
        NSLog("VelmoraPixelMap not written: %@ is no plain file name", fileName);
        return false;
    }
    // A slash is added only when the folder lacks one. An empty folder leaves the bare name, which
    // then resolves against the current directory.
    std::string path = folder.empty() || folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
    NSLog("Writing VelmoraPixelMap to file: %@", path);
    // The image is encoded at scale 1, one point per pixel. A failed encoding returns false and
    // writes nothing.
    auto png = UIImagePNGRepresentation(copyUIImage());
    if (!png) return false;
    return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}
