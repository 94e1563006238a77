// SPDX-License-Identifier: GPL-3.0-or-later
// A 32-bit bitmap in memory with direct pixel access: a bitmap context over a
// buffer the map owns, premultiplied alpha first (bytes alpha, red, green,
// blue), 4 × width bytes a row, row 0 first in memory and on top of its
// images. Pixel (x, y) is word x + y × width; a fast colour is such a word
// as it lies in memory (alpha in its lowest byte on this processor). Drawing
// through cgctx and writing words change the same pixels. One thread at a time.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/context.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class VelmoraPixelMap;
using VelmoraPixelMapPtr = std::unique_ptr<VelmoraPixelMap>;

class VelmoraPixelMap {
public:
    // Cleared to transparent; none when no context can be made.
    static VelmoraPixelMapPtr initWithSize(CGSize size);
    // The image's bitmap drawn into the whole map, at its pixel size.
    static VelmoraPixelMapPtr initWithImage(const CGImageRef& image);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const CGContextRef& cgctx() const { return cgctx_; }
    uint8_t* pixelData() const { return pixelData_; }

    // This map drawn scaled into a new one of the size; none when it cannot be made.
    VelmoraPixelMapPtr copyWithNewSize(CGSize size) const;
    CGImageRef copyCGImage() const;
    UIImagePtr copyUIImage() const;
    UIImagePtr copyUIImageAtScreenScale() const;

    void clearWithColor(uint32_t fastColor);
    // A 3 × 3 Gaussian blur of all four bytes, edges repeated. A sigma of 0
    // (or not a number) leaves the copy as it is.
    VelmoraPixelMapPtr copyWithGaussianBlur(float sigma) const;

    // Bytes 1, 2, 3 and 0 of the pixel over 255, as stored; none outside.
    std::optional<RGBAColor> copyColorForPixelX(int x, int y) const;
    uint32_t fastColorForPixelX(int x, int y) const;   // 0 outside
    // Writes outside the map are ignored.
    void setPixelXYFastColor(int x, int y, uint32_t fastColor);
    void setPixelXYColor(int x, int y, RGBAColor color);
    void setPixelXYRedGreenBlueAlpha(int x, int y, int red, int green, int blue, int alpha);
    // Pixels start to end of row y, both included, clipped to the map.
    void fillRowXStartXEndYFastColor(int start, int end, int y, uint32_t fastColor);
    void fillRowXStartXEndYRedGreenBlueAlpha(int start, int end, int y, int red, int green, int blue, int alpha);
    // Midpoint circles, clipped to the map.
    void drawRasterCircleAtXYRadiusFastColor(int cx, int cy, int radius, uint32_t fastColor);
    void drawRasterCircleAtXYRadiusColor(int cx, int cy, int radius, RGBAColor color);
    void fillRasterCircleAtXYRadiusFastColor(int cx, int cy, int radius, uint32_t fastColor);
    void fillRasterCircleAtXYRadiusColor(int cx, int cy, int radius, RGBAColor color);

    // The bytes as Mac Roman text, 50 points, green filled and outlined in the
    // stroke colour, starting at (x, y) counted from the lower left corner.
    void ShowTextAtPoint(double x, double Y, std::string_view STR);

    // The map as a PNG file in the temporary folder or a given one, written
    // through a temporary file and a rename. The name must be a plain file
    // name; false when it is not or the file cannot be written.
    bool debugDumpToTmp(const std::string& fileName) const;
    bool saveToPath(const std::string& folder, const std::string& fileName) const;

private:
    VelmoraPixelMap() = default;
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    uint32_t* words() const { return reinterpret_cast<uint32_t*>(pixelData_); }

    int32_t width_ = 0;
    int32_t height_ = 0;
    CGContextRef cgctx_;   // owns the pixel buffer
    uint8_t* pixelData_ = nullptr;
};
