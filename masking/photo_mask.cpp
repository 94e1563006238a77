// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/photo_mask.h"

#include "engine/compositing.h"
#include "engine/engine_job_check.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "masking/detection.h"
#include "masking/mask_feather.h"
#include "masking/source_matrix.h"
#include "masking/subject_mask.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image_drawing.h"

// Both images are refused when either is missing, before the job check or any shared state is
// touched.
UIImagePtr maskFromPortraitMatte(const UIImagePtr& photo, const UIImagePtr& matte) {
    if (!photo || !matte) return nullptr;
    EngineJobCheck oneAtATime("maskFromPortraitMatte");
    CGSize p = photo->size(), m = matte->size();
    UIImagePtr turned = matte;
    // Only a photo wider than tall with a taller matte, or the reverse, turns the matte; a square
    // photo or matte is never turned.
    if ((p.width > p.height && m.height > m.width) || (p.height > p.width && m.width > m.height)) {
        NSLog("mask and source image has different orientation!");
        // Re-tagged, not redrawn: the bitmap draws turned a quarter clockwise.
        turned = UIImage::imageWithCGImage(matte->CGImage(), 1.0, UIImageOrientationRight);
    }
    // Filling to the photo's size makes the mask match the photo pixel for pixel, whatever the
    // matte's resolution.
    UIImagePtr filled = UIImageDrawing::imageWithImageScaledToFillToSize(turned, p);
    UIImagePtr mask = UIImageDrawing::negativeImageRedContrast(filled, 1.5f);
    if (!mask) return nullptr;
    meanBrightness = 128;
    CGFloat w = mask->size().width, h = mask->size().height;
    // One centred box over the middle two thirds: a 1000-pixel-wide mask gives x 170 and width
    // 660, so the box ends at 830.
    setSingleDetection(static_cast<float>(0.17 * w), static_cast<float>(0.17 * h), static_cast<float>(0.66 * w),
                       static_cast<float>(0.66 * h));
    effectCentreX = static_cast<float>(w / 2);
    effectCentreY = static_cast<float>(h / 2);
    return mask;
}

UIImagePtr maskBySubjectDetection(const UIImagePtr& photo) {
    if (!photo) return nullptr;
    sourceMatrix = detectObjects(photo);
    CalcStar(sourceMatrix);
    sourceMatrix = makeSubjectMask(sourceMatrix);
    if (sourceMatrix.empty()) return nullptr;
    // Feathering works in place on the matrix sourceMatrix holds, so the returned image and
    // sourceMatrix carry the same feathered mask.
    featherMask(sourceMatrix);
    return uiImageFromMat(sourceMatrix);
}
