// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's renders: the current choice over the photo on an "apply effect"
// queue and its completion, and the preview path (a reduced preview beside the
// result, a stop request, a full render that replaces a running one).
#include "app/view_controller.h"

#include "app/main_view_controller.h"
#include "app/scrolled_image_controller.h"

#include "acquisition/source_limit.h"
#include "engine/effect_params.h"
#include "engine/process_preset.h"
#include "engine/progress.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image_drawing.h"
#include "platform/ui/renderer.h"
#include "platform/ui/screen.h"

#include <algorithm>

namespace {

// Every render of the editor goes through here, on its job's queue.
UIImagePtr renderPreset(const UIImagePtr& source, const UIImagePtr& mask, const std::shared_ptr<ModelParams>& model) {
    return ProcessPreset(source, mask, model);
}

constexpr CFTimeInterval kPollInterval = 1.0;

// The worker gets its own copy: a strip tap may change the slot while it renders.
std::shared_ptr<ModelParams> modelCopy(const std::shared_ptr<ModelParams>& model) {
    return model ? std::make_shared<ModelParams>(*model) : nullptr;
}

struct RenderOutcome {
    UIImagePtr image;
    bool stopped = false;
    std::shared_ptr<FilteredAhead> shown;   // the result as the main screen will show it
};

// Where a result takes the main screen's photo's place: that of the photo
// shown now, which a result of the same size keeps (the panel fits it alike).
std::optional<ScaledPlacement> resultPlacement(const std::shared_ptr<MainViewController>& container) {
    auto center = container ? container->centerViewController() : nullptr;
    if (!center || !center->imageView()) return std::nullopt;
    return scaledPlacementOf(center->imageView()->layer());
}

// The result filtered down for the main screen on the render's own thread,
// so the frame after the hand-over only composites it.
std::shared_ptr<FilteredAhead> filteredForScreen(const UIImagePtr& result, const std::optional<ScaledPlacement>& at) {
    return result && at ? filterAhead(result->CGImage(), *at) : nullptr;
}

}   // namespace

void ViewController::ProcessPresetOnly() {
    photoInWork_ = true;
    showLockView();
    ShowProgress();
    progressBase = 0;
    reportProgressText(nullptr, "Apply effect...", 0, 100);
    startApplyEffect();
}

void ViewController::startApplyEffect() {
    std::shared_ptr<ModelParams> slot =
        model_.size() > MODELSLOT_CURRENT ? modelCopy(model_[MODELSLOT_CURRENT]) : nullptr;
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    // The images are taken here, on the main thread, which alone replaces
    // them; the overlay keeps anything from doing so until the completion.
    UIImagePtr source = sourceImage_, mask = maskImage_;
    auto me = self();
    auto at = resultPlacement(mainViewController());
    dispatch_queue_t queue = dispatch_queue_create("apply effect", DISPATCH_QUEUE_SERIAL);
    dispatch_async_then_main(
        queue,
        [source, mask, slot, at] {
            RenderOutcome outcome;
            outcome.image = renderPreset(source, mask, slot);
            outcome.shown = filteredForScreen(outcome.image, at);
            return outcome;
        },
        [me](const RenderOutcome& outcome) {
            offerFilteredAhead(outcome.shown);
            me->renderCompleted(outcome.image);
        });
}

void ViewController::renderCompleted(const UIImagePtr& image) {
    if (auto container = mainViewController()) container->setCenterImage(image);
    _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
    photoInWork_ = false;
    hideLockView();
    HideProgress();
    reportProgressText(nullptr, std::nullopt, 0, 100);
    setButtonsVisible(true);
    NSLog("The photo's job has ended");
    takeInWaitingPhoto();
}

void ViewController::waitUntilRenderEnds(const char* pollLog, std::function<void()> then) {
    if (_ProcessPreviewState.load() == PROCESSPREVIEWSTATE_NONE) {
        then();
        return;
    }
    NSLog("%@", pollLog);
    // Polled from the main run loop, which the running render's completion needs.
    auto me = self();
    dispatch_after_seconds(kPollInterval, dispatch_get_main_queue(), [me, pollLog, then = std::move(then)]() mutable {
        me->waitUntilRenderEnds(pollLog, std::move(then));
    });
}

void ViewController::ShowPreview(const std::shared_ptr<ModelParams>& previewModel) {
    auto container = mainViewController();
    if (!container || !previewModel) return;
    if (_ProcessPreviewState.load() != PROCESSPREVIEWSTATE_NONE) {
        NSLog("Already rendered!");
        setupCurModel(MODELSLOT_CURRENT);
        ProcessPresetAsync(sourceImage_, previewModel, 1.0f);
        setupScrollRadioButtons();
        return;
    }
    if (!previewImage_) {
        previewImage_ = container->MakePreviewImage(sourceImage_, previewModel->size.value_or(""));
        curPreviewSize_ = previewModel->size;
    }
    if (!previewImage_) return;
    if (!container->previewImage()) {
        CGFloat scale = std::clamp(UIScreen::mainScreen().scale(), 1.0, 2.0);
        CGSize s = previewImage_->size();
        container->setPreviewImage(
            UIImageDrawing::imageWithColor({1, 1, 1, 1}, CGRectMake(0, 0, s.width / scale, s.height / scale)));
    }
    setupCurModel(MODELSLOT_PREVIEW);
    if (container->state() == STATE_LEFT)
        ModelParams::swapModels(*model_[MODELSLOT_CURRENT], *model_[MODELSLOT_PREVIEW]);
    if (container->state() == STATE_PREVIEW) {
        NSLog("preview is already shown");
        setupScrollRadioButtons();
    } else {
        container->ShowPreview();
    }
    auto panel = container->rightViewController();
    if (!panel) {
        NSLog("_mainViewController.rightViewController.view=nil!!!!");
        return;
    }
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
    CGRect b = panel->view()->bounds();
    spinner->setCenter(CGPointMake(b.size.width / 2, b.size.height / 2));
    panel->view()->addSubview(spinner);
    spinner->startAnimating();

    UIImagePtr preview = previewImage_;
    // The mask is brought to the preview's size, so the composite can use it.
    UIImagePtr mask =
        maskImage_ ? UIImageDrawing::imageWithImageScaledToFillToSize(maskImage_, preview->size()) : nullptr;
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    ++rendersInFlight_;
    auto me = self();
    dispatch_queue_t queue = dispatch_queue_create("render preview", DISPATCH_QUEUE_SERIAL);
    dispatch_async_then_main(
        queue,
        [preview, mask, model = modelCopy(previewModel)] {
            UIImagePtr result = renderPreset(preview, mask, model);
            _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
            return result;
        },
        [me, container, spinner](const UIImagePtr& result) {
            container->setPreviewImage(result);
            spinner->stopAnimating();
            spinner->removeFromSuperview();
            --me->rendersInFlight_;
            me->takeInWaitingPhoto();
        });
}

void ViewController::mainViewWasTap(MainViewController* container, long tap) {
    NSLog("mainViewWasTap. Tap is %ld", tap);
    if (tap != 3 || !container || model_.size() <= MODELSLOT_BACKUP) return;
    model_[MODELSLOT_PREVIOUS]->CopyFrom(*model_[MODELSLOT_CURRENT]);
    model_[MODELSLOT_CURRENT]->CopyFrom(*model_[MODELSLOT_PREVIEW]);
    container->setLeftImage(nullptr);
    container->setLeftImage(container->centerImage());
    ProcessPresetAsync(sourceImage_, model_[MODELSLOT_CURRENT], 1.0f);
    setupScrollRadioButtons();
}

void ViewController::ProcessPresetAsync(const UIImagePtr& image, const std::shared_ptr<ModelParams>& renderModel,
                                        float) {
    if (!image) return;
    auto me = self();
    auto go = [me, image, renderModel] {
        // A photo taken in while this waited renders the current choice itself.
        if (me->photoInWork_) return;
        auto container = me->mainViewController();
        auto center = container ? container->centerViewController() : nullptr;
        std::shared_ptr<UIScrollView> scroll = center ? center->scrollView() : nullptr;
        if (scroll) {
            scroll->setZoomScale(scroll->minimumZoomScale());
            scroll->pinchGestureRecognizer()->setEnabled(false);
        }
        if (_ProcessPreviewState.load() != PROCESSPREVIEWSTATE_NONE) return;
        me->ShowProgress();
        UIImagePtr mask = me->maskImage_;
        // Running from here, so nothing else starts a render before this one does.
        _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
        ++me->rendersInFlight_;
        auto at = resultPlacement(container);
        dispatch_queue_t queue = dispatch_queue_create("render main", DISPATCH_QUEUE_SERIAL);
        dispatch_async_then_main(
            queue,
            [image, mask, model = modelCopy(renderModel), at] {
                NSLog("NEW ASYNCH RENDER WILL BE LAUCHED");
                RenderOutcome outcome;
                outcome.image = renderPreset(image, mask, model);
                outcome.stopped = _ProcessPreviewState.load() == PROCESSPREVIEWSTATE_BREAK;
                // The render is over once its result is in: a stop asked for
                // while it is filtered for the screen finds none running.
                _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
                if (!outcome.stopped) outcome.shown = filteredForScreen(outcome.image, at);
                return outcome;
            },
            [me, scroll](const RenderOutcome& outcome) {
                NSLog("######end of dispatch _ProcessPreviewState=PROCESSPREVIEWSTATE_NONE");
                if (!outcome.stopped && outcome.image) {
                    offerFilteredAhead(outcome.shown);
                    if (auto container = me->mainViewController()) container->setCenterImage(outcome.image);
                    me->model_[MODELSLOT_BACKUP]->CopyFrom(*me->model_[MODELSLOT_CURRENT]);
                }
                me->HideProgress();
                me->setButtonsVisible(true);
                if (scroll) scroll->pinchGestureRecognizer()->setEnabled(true);
                --me->rendersInFlight_;
                me->takeInWaitingPhoto();
            });
    };
    if (_ProcessPreviewState.load() == PROCESSPREVIEWSTATE_RUNNING) {
        NSLog("Previous will be terminate!");
        _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
        waitUntilRenderEnds("wait until previous will be terminated", [go] {
            NSLog("until while thread. _ProcessPreviewState=%d", _ProcessPreviewState.load());
            go();
        });
        return;
    }
    go();
}

void ViewController::BreakRendering() {
    NSLog("Break Rendering!");
    _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
    auto me = self();
    waitUntilRenderEnds("wait until previous will be brolen", [me] {
        dispatch_async(dispatch_get_main_queue(), [me] {
            if (auto container = me->mainViewController()) container->setImageOnly(container->centerImage(), false);
            if (me->model_.size() > MODELSLOT_BACKUP && me->model_[MODELSLOT_BACKUP]->preset)
                me->model_[MODELSLOT_CURRENT]->CopyFrom(*me->model_[MODELSLOT_BACKUP]);
            me->setupScrollRadioButtons();
            me->setButtonsVisible(true);
        });
    });
}
