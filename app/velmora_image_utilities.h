// SPDX-License-Identifier: GPL-3.0-or-later
// Image helpers, without state: upright redrawing and scaling, grey copies,
// 32-bit ARGB bitmap contexts, a rounded-rectangle path, masking, canvas
// resizing, slicing, a corner watermark, a flood fill on a pixel map and
// colours from hexadecimal text. Those that draw through an image context
// belong on the main thread; the rest run on any thread.
#pragma once

#include "app/velmora_pixel_map.h"
#include "platform/graphics/context.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"
#include "platform/ui/color.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct VelmoraImageUtilities {
    // scaleAndRotateImage with the longer side of the image in points.
    static UIImagePtr fixRotation(const UIImagePtr& image);
    // Upright at scale 1 with the longer side maxSide pixels, enlarging as well
    // as reducing. Raises NSInternalInconsistencyException ("Invalid image
    // orientation") for an orientation outside the eight; none for no image or
    // a size without pixels.
    static UIImagePtr scaleAndRotateImage(const UIImagePtr& image, int maxSide);
    // The bitmap in grey at its pixel size, at the screen's scale, orientation up.
    static UIImagePtr grayscaleImage(const UIImagePtr& image);
    // Scale 1; filled with the colour, or left transparent without one.
    static UIImagePtr newUIImageWithSize(CGSize size, std::optional<UIColor> color);
    // The bitmap drawn in grey at the image's size in points, one pixel a point.
    static CGImageRef newGrayscaleCGImage(const UIImagePtr& image);
    // Premultiplied ARGB over the buffer, which must hold 4 × width × height
    // bytes and outlive the context, or, without one, over a buffer the
    // context owns (CGBitmapContextGetData). Messages on standard error and
    // none when it cannot be made.
    static CGContextRef newARGBBitmapContextFromSizeAndBuffer(CGSize size, std::span<uint8_t> buffer);
    static CGContextRef newARGBBitmapContextFromSize(CGSize size);
    static UIImagePtr scaleImageToSize(const UIImagePtr& image, CGSize size);
    static UIImagePtr scaleImageToSizeQualityHi(const UIImagePtr& image, CGSize size, bool qualityHi);
    static void debugSaveUIImage(const UIImagePtr& image, const std::string& name);
    static CGMutablePathRef newPathForRoundedRect(CGRect rect, CGFloat radius);
    // Shown where the mask image is opaque, in part where it is partly so.
    static UIImagePtr maskImage(const UIImagePtr& image, const UIImagePtr& maskImage);
    // The image itself when it has the size already; else centred on a canvas
    // of the size filled with the colour, cropped or framed.
    static UIImagePtr noScaleResizeImageToNewSizeBackgroundColor(const UIImagePtr& image, CGSize newSize,
                                                                 const UIColor& color);
    // The offset puts the image's lower left corner, counted from the canvas's lower left.
    static UIImagePtr noScaleResizeImageToNewSizeBackgroundColorOffsetPoint(const UIImagePtr& image, CGSize newSize,
                                                                            const UIColor& color, CGPoint offset);
    static UIImagePtr imageWithColor(const UIColor& color, CGSize size);
    // n strips side by side at the screen's scale; none for n of 0 or less.
    static std::vector<UIImagePtr> sliceHorizontalImage(const UIImagePtr& image, int pieces);
    static void watermark(const CGContextRef& context, CGSize size, const UIImagePtr& image);
    // Every pixel 4-connected to the seed with the seed's word takes the colour.
    static void seedFill(VelmoraPixelMap& map, int x, int y, uint32_t color);
    // "#RGB", "#RRGGBB" or "#RRGGBBAA"; a text without a hexadecimal number is clear.
    static UIColor colorFromHexString(const std::string& text);
};
