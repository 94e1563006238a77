// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/gestures.h"

#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>

namespace {
// Straight-line distance: (0,0) to (3,4) is 5.
CGFloat distanceBetween(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }
}   // namespace

// Tap.

void UITapGestureRecognizer::cancelTimer() {
    // A zero id means no timer is pending; zeroing afterwards keeps a second call from cancelling
    // again.
    if (timer_) MainRunLoop::shared().cancelTimer(timer_);
    timer_ = 0;
}

void UITapGestureRecognizer::touchesBegan(const UITouchSet&, const UIEvent&) {
    // A finger coming down within the pause stops the timer that would fail the sequence.
    cancelTimer();
    // Too many fingers at once fails the tap, for example a second finger during a one-finger tap.
    if (trackedTouches().size() > static_cast<size_t>(touchesRequired_)) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // Records the most fingers down together during this tap, which touchesEnded compares with the
    // required count.
    if (trackedTouches().size() > maxTouches_) maxTouches_ = trackedTouches().size();
    CGPoint here = centroidInWindow();
    // Each later tap of a sequence must land near the previous one. With kAllowableMovement at 10,
    // a tap more than 40 points from where the previous tap began fails.
    if (taps_ > 0 && distanceBetween(here, start_) > 4 * kAllowableMovement) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    start_ = here;
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, const UIEvent&) {
    for (auto& t : touches) {
        // Each moved finger is measured from start_, the centroid where the tap began, not from
        // where that finger went down.
        if (distanceBetween(t->location_, start_) > kAllowableMovement) {
            setState(UIGestureRecognizerStateFailed);
            return;
        }
    }
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    // A tap ends when its last finger lifts.
    if (trackedTouches().size() > touches.size()) return;
    // Too few fingers fails here, because too many already failed in touchesBegan. For example,
    // one finger on a two-finger tap fails.
    if (maxTouches_ != static_cast<size_t>(touchesRequired_)) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    maxTouches_ = 0;
    // With two taps required, the first tap arms the interval timer and the second recognises.
    if (++taps_ >= tapsRequired_) {
        setState(UIGestureRecognizerStateRecognized);
        return;
    }
    std::weak_ptr<UIGestureRecognizer> weak = weak_from_this();
    // The timer holds only a weak reference. If no finger comes down within 0.35 s and the
    // recognizer is still in Possible, the sequence fails.
    timer_ = MainRunLoop::shared().addTimer(kMaximumTapInterval, 0, [weak] {
        auto self = std::static_pointer_cast<UITapGestureRecognizer>(weak.lock());
        if (!self) return;
        self->timer_ = 0;
        if (self->state() == UIGestureRecognizerStatePossible) self->setState(UIGestureRecognizerStateFailed);
    });
}

// Reached through resetIfDone or on disabling; dropping the timer keeps it from failing a later
// gesture.
void UITapGestureRecognizer::reset() {
    cancelTimer();
    taps_ = 0;
    maxTouches_ = 0;
}

// Pan.

void UIPanGestureRecognizer::restartFromHere() {
    // A zero offset with origin_ at the present centroid makes the translation zero now.
    origin_ = centroidInWindow();
    offset_ = {0, 0};
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, const UIEvent&) {
    // Beyond the maximum, a pan still in Possible fails; one already under way carries on.
    if (trackedTouches().size() > maxTouches_) {
        if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
        return;
    }
    if (state() == UIGestureRecognizerStatePossible) {
        restartFromHere();
    } else {
        // Another finger moves the centroid; the translation goes on from where it was.
        CGPoint old = centroidWithout(touches);
        // The movement up to the old centroid goes into offset_, and the origin moves to the new
        // centroid. With origin (0,0), the old centroid at (30,0) and the new one at (20,10),
        // offset becomes (30,0) and the translation stays (30,0).
        offset_ = {offset_.x + old.x - origin_.x, offset_.y + old.y - origin_.y};
        origin_ = centroidInWindow();
    }
    // The velocity history restarts, so the centroid's jump is not read as speed.
    samples_.clear();
    samples_.push_back({MainRunLoop::shared().now(), centroidInWindow()});
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet&, const UIEvent&) {
    CGPoint c = centroidInWindow();
    CFTimeInterval now = MainRunLoop::shared().now();
    samples_.push_back({now, c});
    while (samples_.size() > 2 && samples_[1].t < now - 0.1) samples_.erase(samples_.begin());
    if (state() == UIGestureRecognizerStatePossible) {
        // A pan begins only with enough fingers and once the centroid is more than 10 points from
        // origin_. Those first points count in the translation.
        if (trackedTouches().size() < minTouches_) return;
        if (distanceBetween(c, origin_) <= kHysteresis) return;
        setState(UIGestureRecognizerStateBegan);
    } else {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    // The lifting touches are still tracked here, so left counts those that stay.
    size_t left = trackedTouches().size() - touches.size();
    if (state() == UIGestureRecognizerStatePossible) {
        // Before a pan begins, it fails only when the last finger lifts; lifting one of two
        // fingers keeps it in Possible.
        if (left == 0) setState(UIGestureRecognizerStateFailed);
        return;
    }
    // Once fewer than the minimum remain, the pan ends. With a minimum of 1, that is when the last
    // finger lifts.
    if (left < minTouches_) {
        setState(UIGestureRecognizerStateEnded);
        return;
    }
    // Fewer fingers: the centroid jumps, the translation does not.
    CGPoint c = centroidInWindow();
    // Mirrors the added-finger case: the movement so far goes into offset_, and origin_ moves to
    // the centroid of the fingers that stay.
    offset_ = {offset_.x + c.x - origin_.x, offset_.y + c.y - origin_.y};
    origin_ = centroidWithout(touches);
}

CGPoint UIPanGestureRecognizer::centroidWithout(const UITouchSet& excluded) const {
    CGPoint c{0, 0};
    int n = 0;
    for (auto& t : trackedTouches()) {
        if (std::find(excluded.begin(), excluded.end(), t) != excluded.end()) continue;
        c.x += t->location_.x;
        c.y += t->location_.y;
        ++n;
    }
    // If every tracked touch is excluded, this falls back to the full centroid, or the last
    // location.
    return n ? CGPoint{c.x / n, c.y / n} : centroidInWindow();
}

void UIPanGestureRecognizer::reset() {
    samples_.clear();
    offset_ = {0, 0};
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    CGPoint c = centroidInWindow();
    CGPoint w{offset_.x + c.x - origin_.x, offset_.y + c.y - origin_.y};
    if (!view) return w;
    // A movement, not a place: the difference of two converted points.
    CGPoint a = view->pointFromWindow({0, 0}), b = view->pointFromWindow(w);
    return {b.x - a.x, b.y - a.y};
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
    CGPoint w = translation;
    if (view) {
        CGPoint a = view->pointToWindow({0, 0}), b = view->pointToWindow(translation);
        w = {b.x - a.x, b.y - a.y};
    }
    // The translation is measured from now on, so translationInView returns w until the fingers
    // move.
    origin_ = centroidInWindow();
    offset_ = w;
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
    // Velocity is zero with fewer than two samples or no time between the first and the last.
    if (samples_.size() < 2) return {0, 0};
    const Sample& a = samples_.front();
    const Sample& b = samples_.back();
    double dt = b.t - a.t;
    if (dt <= 0) return {0, 0};
    // From the oldest kept sample to the newest: 30 points in 0.1 s gives 300 points per second.
    CGPoint w{(b.p.x - a.p.x) / dt, (b.p.y - a.p.y) / dt};
    if (!view) return w;
    CGPoint o = view->pointFromWindow({0, 0}), e = view->pointFromWindow(w);
    return {e.x - o.x, e.y - o.y};
}

// Pinch.

CGFloat UIPinchGestureRecognizer::distance() const {
    const UITouchSet& t = trackedTouches();
    // Only the first two tracked touches count; any further fingers are ignored.
    if (t.size() < 2) return 0;
    return distanceBetween(t[0]->location_, t[1]->location_);
}

void UIPinchGestureRecognizer::setScale(CGFloat scale) {
    baseScale_ = scale;
    scale_ = scale;
    // Re-bases so the present distance maps to the given scale. With fewer than two fingers,
    // startDistance_ becomes 0 and touchesMoved stops updating until touchesBegan sees two.
    startDistance_ = distance();
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet&, const UIEvent&) {
    // The second finger sets the reference distance and carries the present scale into baseScale_,
    // so the scale continues from where it is.
    if (trackedTouches().size() == 2) {
        startDistance_ = distance();
        baseScale_ = scale_;
        lastTime_ = MainRunLoop::shared().now();
    }
    // A third finger fails a pinch that has not begun; once it has begun, extra fingers are
    // tolerated.
    if (trackedTouches().size() > 2 && state() == UIGestureRecognizerStatePossible)
        setState(UIGestureRecognizerStateFailed);
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet&, const UIEvent&) {
    if (trackedTouches().size() < 2 || startDistance_ <= 0) return;
    CGFloat d = distance();
    // Before a pinch begins, the distance must change by more than 4 points.
    if (state() == UIGestureRecognizerStatePossible && std::fabs(d - startDistance_) <= kHysteresis) return;
    CGFloat previous = scale_;
    // Scale is proportional to distance: a start of 100, a present 150 and a base of 1 give 1.5.
    scale_ = baseScale_ * d / startDistance_;
    CFTimeInterval now = MainRunLoop::shared().now();
    // Velocity is the change in scale per second since the last update, or zero when no time has
    // passed.
    velocity_ = now > lastTime_ ? (scale_ - previous) / (now - lastTime_) : 0;
    lastTime_ = now;
    setState(state() == UIGestureRecognizerStatePossible ? UIGestureRecognizerStateBegan
                                                         : UIGestureRecognizerStateChanged);
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    size_t left = trackedTouches().size() - touches.size();
    // The pinch carries on while two fingers remain.
    if (left >= 2) return;
    if (state() == UIGestureRecognizerStatePossible) {
        // Before a pinch begins, only the last finger lifting fails it.
        if (left == 0) setState(UIGestureRecognizerStateFailed);
        return;
    }
    setState(UIGestureRecognizerStateEnded);
}

void UIPinchGestureRecognizer::reset() {
    scale_ = 1;
    baseScale_ = 1;
    velocity_ = 0;
    startDistance_ = 0;
}
