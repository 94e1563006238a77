#include "platform/media/portrait_effects_matte.h"

#include "platform/foundation/log.h"
#include "platform/graphics/ci_image.h"

std::shared_ptr<const AVPortraitEffectsMatte> AVPortraitEffectsMatte::portraitEffectsMatteFromDictionaryRepresentation(
    const CFDictionaryRef& dictionary) {
    if (!dictionary || dictionary->type != kCGImageAuxiliaryDataTypePortraitEffectsMatte || !dictionary->data) {
        NSLog("no portrait effects matte in the auxiliary data");
        return nullptr;
    }
    return std::make_shared<AVPortraitEffectsMatte>(dictionary->data);
}

CIImagePtr CIImage::imageWithPortaitEffectsMatte(const std::shared_ptr<const AVPortraitEffectsMatte>& matte) {
    return matte ? imageWithCGImage(matte->mattingImage()) : nullptr;
}
