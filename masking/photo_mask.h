// SPDX-License-Identifier: GPL-3.0-or-later
// The two roads from a photo to its mask image, as the editor takes them but
// without its display: the portrait matte, or detection and segmentation.
// Both also set what the engine reads with the mask: the detection boxes, the
// effect centre and the mean brightness.
#pragma once

#include "platform/graphics/image.h"

// The matte turned a quarter when it and the photo differ in which side is
// longer, filled to the photo's size and inverted with a contrast of 1.5; one
// box from 17 % to 83 % of each side, the centre of the mask, brightness 128.
// Writes: detections, effectCentreX/Y, meanBrightness.
UIImagePtr maskFromPortraitMatte(const UIImagePtr& photo, const UIImagePtr& matte);

// Detection on the median-filtered photo, its brightness, GrabCut inside every
// box, and the feathered result (red: effect, 0 on the subject).
// Writes: sourceMatrix, detections, sharedGrabCutManager, effectCentreX/Y, meanBrightness.
UIImagePtr maskBySubjectDetection(const UIImagePtr& photo);
