// SPDX-License-Identifier: GPL-3.0-or-later
// The portrait matte made from a photo file's auxiliary data, and its image.
#include "platform/foundation/log.h"
#include "platform/graphics/ci_image.h"
#include "platform/graphics/image_source.h"
#include "platform/media/capture_photo_output.h"

AVPortraitEffectsMattePtr AVPortraitEffectsMatte::portraitEffectsMatteFromDictionaryRepresentation(
    const CFDictionaryRef& dictionary) {
    // A missing dictionary, one holding another kind of auxiliary data, or one without image data
    // all fail the same way: one log line and null.
    if (!dictionary || dictionary->type != kCGImageAuxiliaryDataTypePortraitEffectsMatte || !dictionary->data) {
        NSLog("no portrait effects matte in the auxiliary data");
        return nullptr;
    }
    return std::make_shared<AVPortraitEffectsMatte>(UIImage::imageWithCGImage(dictionary->data));
}

CIImagePtr CIImage::imageWithPortaitEffectsMatte(const AVPortraitEffectsMattePtr& matte) {
    // Null when either the matte or its matting image is missing; otherwise the image is built
    // from the matte's CGImage.
    return matte && matte->mattingImage() ? imageWithCGImage(matte->mattingImage()->CGImage()) : nullptr;
}
