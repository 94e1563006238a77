// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

// The scroll view's own pan begins only when there is something to scroll.
class UIScrollView::Recognizers : public UIGestureRecognizerDelegate {
public:
    explicit Recognizers(UIScrollView* owner) : owner_(owner) {}
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& r) override {
        // The pan may begin only when the content is larger than the bounds by more than half a
        // point, or an always-bounce flag is set; otherwise it does not begin and the touches stay
        // with the views under it.
        if (&r == owner_->pan_.get()) return owner_->canScroll() || owner_->bounceH_ || owner_->bounceV_;
        return true;
    }
    bool gestureRecognizerShouldRecognizeSimultaneously(UIGestureRecognizer& a, UIGestureRecognizer& b) override {
        // Its pan and pinch run together: two fingers both scroll and zoom.
        auto* pan = owner_->pan_.get();
        auto* pinch = owner_->pinch_.get();
        return (&a == pan && &b == pinch) || (&a == pinch && &b == pan);
    }

private:
    UIScrollView* owner_;
};

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) {
    // The bounds' origin is the offset, so clipping hides whatever content lies outside the
    // visible part.
    setClipsToBounds(true);
    // One delegate object gates both recognizers; it keeps a plain pointer back to this view,
    // which owns it through gate_.
    gate_ = std::make_shared<Recognizers>(this);
    pan_ = std::make_shared<UIPanGestureRecognizer>(
        [this](UIGestureRecognizer& r) { handlePan(static_cast<UIPanGestureRecognizer&>(r)); });
    pinch_ = std::make_shared<UIPinchGestureRecognizer>(
        [this](UIGestureRecognizer& r) { handlePinch(static_cast<UIPinchGestureRecognizer&>(r)); });
    pan_->setDelegate(gate_);
    pinch_->setDelegate(gate_);
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);
}

void UIScrollView::setContentSize(CGSize size) {
    contentSize_ = size;
    setNeedsRedraw();
}

void UIScrollView::setContentOffset(CGPoint offset) {
    CGRect b = bounds();
    // An unchanged offset returns early, except while an animation context is open, where the
    // bounds are still set so the animation block sees the change.
    if (b.origin == offset && !currentAnimationContext()) return;
    setBounds({offset, b.size});
    if (auto d = delegate()) d->scrollViewDidScroll(this);
}

bool UIScrollView::canScroll() const {
    CGSize b = bounds().size;
    // The half-point tolerance keeps rounding from making a fitting size scrollable: content 320.4
    // wide in bounds 320 wide does not scroll.
    return contentSize_.width > b.width + 0.5 || contentSize_.height > b.height + 0.5;
}

CGPoint UIScrollView::clampedOffset(CGPoint o) const {
    CGSize b = bounds().size;
    // The limits never go below zero: content 200 high in bounds 300 high gives maxY 0, so the
    // vertical offset is held at 0.
    CGFloat maxX = std::max(0.0, contentSize_.width - b.width), maxY = std::max(0.0, contentSize_.height - b.height);
    return {std::clamp(o.x, 0.0, maxX), std::clamp(o.y, 0.0, maxY)};
}

UIViewPtr UIScrollView::zoomView() {
    auto d = delegate();
    return d ? d->viewForZoomingInScrollView(this) : nullptr;
}

CGFloat UIScrollView::zoomScale() const {
    auto d = delegate_.lock();
    UIViewPtr v = d ? d->viewForZoomingInScrollView(const_cast<UIScrollView*>(this)) : nullptr;
    if (!v) return 1;
    CGAffineTransform t = v->transform();
    // The scale is the length of the transform's first column, so a rotation does not change it: a
    // 0.6 and b 0.8 give 1.
    return std::hypot(t.a, t.b);
}

CGFloat UIScrollView::clampedZoomScale(CGFloat s) const {
    return std::max(std::min(s, maximumZoomScale_), minimumZoomScale_);
}

void UIScrollView::applyZoom(CGFloat scale, CGPoint anchor) {
    UIViewPtr v = zoomView();
    if (!v) return;
    CGFloat old = zoomScale();
    CGRect f = v->frame();
    CGPoint offset = contentOffset();
    // The anchor keeps its place on screen: its distance from the visible corner and its point in
    // the zoom view's unscaled space. With old scale 1, frame origin 0, offset 0 and anchor
    // (100,50), scale 2 asks for offset (200-100, 100-50) = (100,50), then clamped.
    CGPoint onScreen{anchor.x - offset.x, anchor.y - offset.y};
    CGPoint unscaled{old > 0 ? (anchor.x - f.origin.x) / old : 0, old > 0 ? (anchor.y - f.origin.y) / old : 0};
    // The zoom view scales about its centre and is put back at the content's origin.
    v->setTransform(CGAffineTransformMakeScale(scale, scale));
    CGSize size{v->bounds().size.width * scale, v->bounds().size.height * scale};
    v->setCenter({size.width / 2, size.height / 2});
    // Written directly, not through setContentSize, so no redraw is requested here; the clamp
    // below uses this new size.
    contentSize_ = size;
    setContentOffset(clampedOffset({unscaled.x * scale - onScreen.x, unscaled.y * scale - onScreen.y}));
    if (auto d = delegate()) d->scrollViewDidZoom(this);
}

void UIScrollView::setZoomScaleAnimated(CGFloat scale, bool animated) {
    if (!zoomView()) return;
    CGFloat s = clampedZoomScale(scale);
    CGRect b = bounds();
    CGPoint middle{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    if (!animated) {
        applyZoom(s, middle);
        return;
    }
    // The completion may run after the view is gone; the weak pointer is checked before this is
    // touched.
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::animateWithDuration(
        0.3, 0, UIViewAnimationOptionBeginFromCurrentState, [&] { applyZoom(s, middle); },
        [weak, this](bool) {
            if (weak.expired()) return;
            if (auto d = delegate()) d->scrollViewDidEndZooming(this, zoomView().get(), zoomScale());
        });
}

void UIScrollView::handlePan(UIPanGestureRecognizer& pan) {
    switch (pan.state()) {
    // Began records the offset the drag starts from, then falls through to apply the first
    // translation.
    case UIGestureRecognizerStateBegan: panStart_ = contentOffset(); [[fallthrough]];
    case UIGestureRecognizerStateChanged: {
        // The content moves against the finger; while two fingers zoom the
        // zoom places the content, and the pan goes on from there afterwards.
        CGPoint t = pan.translationInView(this);
        if (zooming_) {
            // While zooming, panStart_ is rebased so that panStart_ minus the translation equals
            // the offset the zoom set; when the pinch ends the pan goes on from there without a
            // jump.
            panStart_ = {contentOffset().x + t.x, contentOffset().y + t.y};
            break;
        }
        // Start offset y 100 and a finger moved down 30 give offset y 70: the content follows the
        // finger.
        setContentOffset(clampedOffset({panStart_.x - t.x, panStart_.y - t.y}));
        break;
    }
    default: break;
    }
}

void UIScrollView::handlePinch(UIPinchGestureRecognizer& pinch) {
    UIViewPtr v = zoomView();
    // Without a zoom view the pinch does nothing and zooming_ is never set.
    if (!v) return;
    switch (pinch.state()) {
    case UIGestureRecognizerStateBegan:
        zooming_ = true;
        // The pinch's scale is relative to its start, so the start scale is kept: from 1.5 a pinch
        // scale of 2 asks for 3, then clamped to the limits.
        pinchStartScale_ = zoomScale();
        [[fallthrough]];
    case UIGestureRecognizerStateChanged:
        applyZoom(clampedZoomScale(pinchStartScale_ * pinch.scale()), pinch.locationInView(this));
        break;
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled:
        // Clearing zooming_ lets the pan move the content again.
        zooming_ = false;
        if (auto d = delegate()) d->scrollViewDidEndZooming(this, v.get(), zoomScale());
        break;
    default: break;
    }
}
