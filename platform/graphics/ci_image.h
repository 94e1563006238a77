// SPDX-License-Identifier: GPL-3.0-or-later
// The Core Image image, as far as the system uses one: a recipe that here is
// always a finished bitmap, made from a bitmap or a portrait matte and turned
// into a UIImage (UIImage::imageWithCIImage).
#pragma once

#include "platform/graphics/image.h"

#include <memory>

class AVPortraitEffectsMatte;
class CIImage;
using CIImagePtr = std::shared_ptr<const CIImage>;

class CIImage {
public:
    static CIImagePtr imageWithCGImage(CGImageRef image);
    // The matte's matting image (portrait_effects_matte.cpp); none without a matte.
    static CIImagePtr imageWithPortaitEffectsMatte(const std::shared_ptr<const AVPortraitEffectsMatte>& matte);

    const CGImageRef& CGImage() const { return image_; }
    CGRect extent() const;

private:
    explicit CIImage(CGImageRef image) : image_(std::move(image)) {}
    CGImageRef image_;
};
