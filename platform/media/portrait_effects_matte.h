// A portrait effects matte: the grey matting image a camera delivers with a
// portrait photo (255 on the person), made from the auxiliary data of a photo.
#pragma once

#include "platform/graphics/image_source.h"

#include <memory>

class AVPortraitEffectsMatte {
public:
    // None (and a log line) when the dictionary holds no matte; the error
    // out-parameter of the platform is not offered, as no caller passes one.
    static std::shared_ptr<const AVPortraitEffectsMatte> portraitEffectsMatteFromDictionaryRepresentation(
        const CFDictionaryRef& dictionary);

    // The matte's pixels (the platform's pixel buffer), one grey byte a pixel.
    const CGImageRef& mattingImage() const { return matting_; }

    explicit AVPortraitEffectsMatte(CGImageRef matting) : matting_(std::move(matting)) {}

private:
    CGImageRef matting_;
};
