// SPDX-License-Identifier: GPL-3.0-or-later
// The collapsible strip panel.
#include "app/panel_expand.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

namespace {
constexpr float kSliver = 2;
constexpr float kDuration = 0.4f;
// Seconds that must pass after an accepted change before another change is taken.
constexpr CFTimeInterval kMinimumInterval = 0.5;
}   // namespace

PanelExpand::PanelExpand(CGRect frame)
    : UIView(frame), width_(static_cast<float>(frame.size.width)), height_(static_cast<float>(frame.size.height)) {
    setClipsToBounds(true);
    innerPanel_ = std::make_shared<UIView>(CGRectMake(0, 0, width_, height_));
    addSubview(innerPanel_);
}

void PanelExpand::setStateAnimated(int32_t newState, bool animated) {
    if (newState == state_) {
        NSLog("collapsedPanel:the same state");
        return;
    }
    CFTimeInterval now = MainRunLoop::shared().now();
    // The gap counts only from the last accepted change, because a refused call returns before
    // timeElasped_ is set. For example, a change accepted at 10.0 refuses a call at 10.3 (0.3 <
    // 0.5) and accepts one at 10.6.
    if (timeElasped_) {
        double t = now - *timeElasped_;
        NSLog("tiem from last click=%f", t);
        if (t < kMinimumInterval) {
            NSLog("too frequently clicks");
            return;
        }
    }
    timeElasped_ = now;
    // Stops whatever slide is still running on the content, so the new slide takes over from where
    // the content stands.
    innerPanel_->layer().removeAllAnimations();

    if (auto d = delegate()) {
        // The views to the right travel the full width less the sliver. The distance is negative
        // when collapsing from state 1, so a width of 100 gives -98 when collapsing and +98 when
        // expanding.
        float moveWidth = (width_ - kSliver) * (state_ == 1 ? -1.0f : 1.0f);
        CGRect f = frame();
        float rightBound = static_cast<float>(f.origin.x + f.size.width);
        d->moveRightViews(this, newState, moveWidth, rightBound, animated ? kDuration : 0.0f);
    }

    CFTimeInterval duration = animated ? static_cast<double>(kDuration) : 0.0;
    // The completion holds the panel until it has run.
    auto self = std::static_pointer_cast<PanelExpand>(shared_from_this());
    // Expanding from 0: the frame is widened and the content made visible first, so the content
    // can be seen sliding back to its centre at half the width.
    if (state_ == 0) {
        innerPanel_->setAlpha(1);
        CGRect f = frame();
        setFrame(CGRectMake(f.origin.x, f.origin.y, width_, f.size.height));
        UIView::animateWithDuration(
            duration, 0, UIViewAnimationOptionBeginFromCurrentState,
            [self] { self->innerPanel_->setCenter(CGPointMake(self->width_ * 0.5, self->height_ * 0.5)); },
            [self, newState](bool finished) {
                // state_ changes only when the animation finished. After an interrupted slide the
                // old state stays, and the next call is compared against it.
                if (!finished) return;
                self->state_ = newState;
                if (auto d = self->delegate()) d->stateWasChanged(self.get(), newState);
            });
    } else if (state_ == 1) {
        // Collapsing from 1: the content slides left by the width less the sliver, so only its
        // rightmost 2 points stay in view. Only after the slide ends is the frame narrowed and the
        // content hidden. A state_ other than 0 or 1 starts no animation here.
        UIView::animateWithDuration(
            duration, 0, UIViewAnimationOptionBeginFromCurrentState,
            [self] {
                self->innerPanel_->setCenter(
                    CGPointMake(self->width_ * 0.5 - (self->width_ - kSliver), self->height_ * 0.5));
            },
            [self, newState](bool finished) {
                if (!finished) return;
                CGRect f = self->frame();
                self->setFrame(CGRectMake(f.origin.x, f.origin.y, kSliver, f.size.height));
                self->innerPanel_->setAlpha(0);
                self->state_ = newState;
                if (auto d = self->delegate()) d->stateWasChanged(self.get(), newState);
            });
    }
}
