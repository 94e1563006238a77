// SPDX-License-Identifier: GPL-3.0-or-later
// Photo intake: a new photo is shown, masked from its portrait matte or by
// detection and GrabCut, given its effect centre and brightness, and rendered.
// One photo at a time: one that arrives meanwhile waits for the running job.
#include "app/view_controller.h"

#include "acquisition/source_view_controller.h"
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/progress.h"
#include "masking/detection.h"
#include "masking/detection_drawing.h"
#include "masking/mask_feather.h"
#include "masking/photo_mask.h"
#include "masking/source_matrix.h"
#include "masking/subject_mask.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"

namespace {
constexpr CFTimeInterval kSegmentationDelay = 0.3;
}   // namespace

void ViewController::imageWasChosen(const UIImagePtr& image) {
    NSLog("imageWasChosen");
    if (auto container = mainViewController()) container->ReturnCenterView();
    if (!image) {
        NSLog("no image was choosen");
        return;
    }
    if (isBusy()) {
        keepWaiting(image);
        return;
    }
    setSourceImage(nullptr);
    setSourceImage(image);
}

void ViewController::keepWaiting(const UIImagePtr& photo) {
    // The engine's state serves one job; the running one ends as it began and
    // the newest arrival follows, so the panel ends with the last photo.
    if (waitingPhoto_) NSLog("The waiting photo gives way to a newer one");
    NSLog("The photo waits for the running job");
    waitingPhoto_ = photo;
}

void ViewController::takeInWaitingPhoto() {
    if (!waitingPhoto_ || isBusy()) return;
    UIImagePtr photo = *waitingPhoto_ ? *waitingPhoto_ : SourceViewController::GetStored();
    waitingPhoto_.reset();
    NSLog("The waiting photo is taken in");
    if (photo) setSourceImage(photo);
}

void ViewController::setSourceImage(const UIImagePtr& image) {
    sourceImage_ = image;
    if (model_.size() > MODELSLOT_PREVIOUS && model_[MODELSLOT_PREVIOUS]) model_[MODELSLOT_PREVIOUS]->preset.reset();
    auto container = mainViewController();
    if (container) container->setLeftImage(nullptr);
    if (!image) return;

    photoInWork_ = true;
    showLockView();
    ShowProgress();
    progressBase = 0;
    reportProgressText(nullptr, "Processing...", 0, 100);
    if (container) container->setCenterImage(image);
    UIImagePtr matte = SourceViewController::GetPortraitMatte();
    maskImage_ = matte;
    if (matte)
        takePhotoOnMattePath(matte);
    else
        startDetection();
}

void ViewController::takePhotoOnMattePath(const UIImagePtr& matte) {
    maskImage_ = maskFromPortraitMatte(sourceImage_, matte);
    ProcessPresetOnly();
}

void ViewController::startDetection() {
    // The photo is taken here, on the main thread, for the same reason the renders take theirs.
    UIImagePtr photo = sourceImage_;
    auto me = self();
    dispatch_queue_t queue = dispatch_queue_create("objet detection", DISPATCH_QUEUE_SERIAL);
    dispatch_async_then_main(
        queue,
        [photo] {
            sourceMatrix = detectObjects(photo);
            CalcStar(sourceMatrix);
            UIImagePtr boxes = drawDetectionsOnCopy(sourceMatrix);
            reportProgressImage(boxes, "Masking...", 10, 100);
        },
        [me] {
            // The editor keeps its timer, so the timer only refers to the editor.
            std::weak_ptr<ViewController> weak = me;
            me->timer01_ = NSTimer::scheduledTimerWithTimeInterval(kSegmentationDelay, false, [weak](NSTimer&) {
                if (auto editor = weak.lock()) editor->Time01Proc();
            });
        });
}

void ViewController::Time01Proc() {
    sourceMatrix = makeSubjectMask(sourceMatrix);
    featherMask(sourceMatrix);
    maskImage_ = uiImageFromMat(sourceMatrix);
    reportProgressText(nullptr, "Apply effect...", 50, 100);
    progressBase = 50;
    startApplyEffect();
}
