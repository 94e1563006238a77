// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/source_limit.h"

#include "platform/foundation/log.h"
#include "platform/graphics/image_drawing.h"

#include <algorithm>

int32_t sourceLimitIndex = 2;
float sourceLimit = 816.0f;
UIImagePtr storedSourceImage;
UIImagePtr storedPortraitMatte;

namespace {

constexpr float kLimitTable[] = {640.0f, 860.0f, 1024.0f, 2048.0f, 3072.0f, 3584.0f};

}   // namespace

void applySourceLimitation() {
    // Out-of-range indices clamp to the nearest row: −3 gives 640 and 9 gives 3584.
    if (sourceLimitIndex < 0)
        sourceLimitIndex = 0;
    else if (sourceLimitIndex >= 6)
        sourceLimitIndex = 5;
    sourceLimit = kLimitTable[sourceLimitIndex];
}

UIImagePtr WorkingSizeLimit::ProcessLimitation(const UIImagePtr& image) {
    if (!image) return nullptr;
    CGSize size = image->size();
    float longer = static_cast<float>(std::max(size.width, size.height));
    // Scaling is by the longer side, and only when it is strictly over the limit. A 4032 × 3024
    // photo with a limit of 1024 has k ≈ 0.254 and becomes 1024 × 768. A side exactly at the limit
    // is kept.
    if (sourceLimit < longer) {
        float k = sourceLimit / longer;
        CGSize target = CGSizeMake(size.width * k, size.height * k);
        NSLog("Source image will be rescale to %f x%f", target.width, target.height);
        return UIImageDrawing::imageWithImageScaledToFitToSize(image, target);
    }
    NSLog("source image orientation is %ld", static_cast<long>(image->imageOrientation()));
    if (image->imageOrientation() != UIImageOrientationUp) {
        NSLog("Source image with size %f x%f", size.width, size.height);
        return UIImageDrawing::imageWithImageScaledToFitToSize(image, size);
    }
    return image;
}

UIImagePtr WorkingSizeLimit::GetStored() {
    if (!storedSourceImage) {
        NSLog("No stored image");
        return nullptr;
    }
    // Limits a copy, so the stored photo stays unscaled for later limits.
    return ProcessLimitation(UIImageDrawing::Copy(storedSourceImage));
}

UIImagePtr WorkingSizeLimit::GetPortraitMatte() {
    if (!storedPortraitMatte) return nullptr;
    // The matte is copied but not limited; it keeps the size it was stored at.
    return UIImageDrawing::Copy(storedPortraitMatte);
}
