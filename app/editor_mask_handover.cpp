// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen and the mask editor: the mask and the grey photo with the
// boxes go in through the segue, a painted mask comes back and renders.
#include "app/view_controller.h"

#include "masking/detection_drawing.h"
#include "platform/foundation/log.h"

void ViewController::prepareForSegue(UIStoryboardSegue& segue, const void*) {
    NSLog("prepareForSegue");
    auto maskEditor = std::dynamic_pointer_cast<MaskEditorViewController>(segue.destinationViewController());
    if (!maskEditor) return;
    maskEditor->SetImages(maskImage_, drawDetectionsGreyPreview(sourceImage_));
    maskEditor->setDelegate(self());
}

void ViewController::assignMask(const UIImagePtr& mask, bool wasChanged) {
    if (!wasChanged) return;
    // Changed yet empty cannot come from the brush; keep the mask there is
    // rather than render without one.
    if (!mask) {
        NSLog("assignMask: no mask");
        return;
    }
    maskImage_ = mask;
    ProcessPresetOnly();
}
