// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/redraw_upright.h"

#include "platform/graphics/context.h"

UIImagePtr redrawUpright(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return nullptr;
    if (image->imageOrientation() == UIImageOrientationUp) return image;
    CGSize size = image->size();
    size_t w = static_cast<size_t>(size.width), h = static_cast<size_t>(size.height);
    if (w == 0 || h == 0) return nullptr;
    // The image's own colour space: a grey matte stays grey (a grey context
    // has no alpha), colour gets premultiplied-last alpha.
    bool grey = image->CGImage()->colorSpace() == CGColorSpaceModel::Monochrome;
    CGContextRef ctx =
        CGBitmapContextCreate(nullptr, w, h, 8, 0, grey ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                              grey ? kCGImageAlphaNone : kCGImageAlphaPremultipliedLast);
    if (!ctx) return nullptr;
    // Our contexts have their origin at the top left; drawing the image as it
    // looks applies the quarter turns and mirrors of its orientation.
    drawImageInRect(ctx, image, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), true, 1.0,
                    kCGBlendModeCopy);
    CGImageRef upright = CGBitmapContextCreateImage(ctx);
    CGContextRelease(ctx);
    return upright ? UIImage::imageWithCGImage(upright) : nullptr;
}
