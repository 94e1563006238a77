// SPDX-License-Identifier: GPL-3.0-or-later
// The image drawing routines of the system (the UIImage drawing category):
// copies, scaling into a size, solid and shape images, crops, a change of
// scale and the two negatives of the matte conversion. Methods of an image
// take it as the first argument; every routine returns a new image and keeps
// no state. Sizes and rectangles are in points.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

struct UIImageDrawing {
    // The matte conversion: red = 255 − the contrast-stretched red of the
    // image, green and blue 0, alpha as drawn; at one pixel a point, upright.
    static UIImagePtr negativeImageRedContrast(const UIImagePtr& image, float factor);
    // Red, green and blue inverted, alpha kept.
    static UIImagePtr negativeImage(const UIImagePtr& image);

    // The stored bitmap, orientation ignored, drawn upright into a size.
    static UIImagePtr scaleToSize(const UIImagePtr& image, CGSize size);
    // Part of the stored bitmap (rect in its pixels) with the image's
    // orientation and the given scale; none when rect misses the bitmap.
    static UIImagePtr croppedImageScale(const UIImagePtr& image, CGRect rect, float scale);
    static UIImagePtr croppedImage(const UIImagePtr& image, CGRect rect);
    // The same bitmap and orientation at another scale; no pixel is copied.
    static UIImagePtr setScale(const UIImagePtr& image, float scale);

    // An upright copy at one pixel a point sharing nothing with the image;
    // none for no image or one of zero size.
    static UIImagePtr Copy(const UIImagePtr& image);
    // The image drawn into rect of a new image of size. Retina (opaque, scale
    // 2) only when asked and the main screen's scale is 2; else scale 1 with
    // transparency where rect does not reach.
    static UIImagePtr imageWithImageScaledToSizeInRectScaleRetina(const UIImagePtr& image, CGSize size, CGRect rect,
                                                                  bool retina);
    static UIImagePtr imageWithImageScaledToSizeInRect(const UIImagePtr& image, CGSize size, CGRect rect);
    // Aspect fit: the smaller factor, so one side equals the target's (larger
    // targets enlarge).
    static UIImagePtr imageWithImageScaledToFitToSize(const UIImagePtr& image, CGSize size);
    // Aspect fill: exactly size, centred, equal bands cut off.
    static UIImagePtr imageWithImageScaledToFillToSize(const UIImagePtr& image, CGSize size);
    // bounds filled with the colour in an image of bounds' size at the screen's
    // scale; an origin off (0, 0) shifts the fill and leaves a transparent strip.
    static UIImagePtr imageWithColor(RGBAColor color, CGRect bounds);

    // White images with a black shape inset by border on every side.
    static UIImagePtr BlackCircleImage(CGSize size, float border);
    static UIImagePtr BlackRectangleImage(CGSize size, float border);
    static UIImagePtr BlackRoundRectangleImage(CGSize size, float border, float radius);
};
