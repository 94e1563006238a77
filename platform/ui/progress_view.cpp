// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/progress_view.h"

#include <algorithm>

// The track is added before the fill so the fill draws on top of it; user interaction is turned
// off for the bar.
UIProgressView::UIProgressView(CGRect frame) : UIView(frame) {
    trackView_ = std::make_shared<UIView>();
    fillView_ = std::make_shared<UIView>();
    trackView_->setBackgroundColor(track_);
    fillView_->setBackgroundColor(tint_);
    addSubview(trackView_);
    addSubview(fillView_);
    setUserInteractionEnabled(false);
}

void UIProgressView::setProgressAnimated(float progress, bool animated) {
    // Out-of-range values are pinned, so 1.3 becomes 1 and -0.2 becomes 0.
    progress_ = std::clamp(progress, 0.0f, 1.0f);
    if (animated) {
        // Both branches run the layout pass inside an animation scope, so the new fill frame
        // either moves from its current state or jumps at once.
        UIView::animateWithDuration(0.25, 0, UIViewAnimationOptionBeginFromCurrentState, [this] { layoutSubviews(); });
    } else {
        UIView::performWithoutAnimation([this] { layoutSubviews(); });
    }
}

void UIProgressView::layoutSubviews() {
    CGRect b = bounds();
    trackView_->setBackgroundColor(track_);
    fillView_->setBackgroundColor(tint_);
    trackView_->setFrame(CGRectMake(0, 0, b.size.width, kBarHeight));
    // The fill width scales with progress: 200 points wide at 0.4 gives an 80-point fill.
    fillView_->setFrame(CGRectMake(0, 0, b.size.width * progress_, kBarHeight));
}
