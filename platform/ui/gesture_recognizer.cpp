// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/gesture_recognizer.h"

#include "platform/ui/view.h"

#include <algorithm>

// The action goes through addTarget, so an empty action registers nothing.
UIGestureRecognizer::UIGestureRecognizer(Action action) { addTarget(std::move(action)); }

void UIGestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled) {
        // A continuous gesture already under way is cancelled through applyState, which skips the
        // delegate and requirement checks of setState, so targets still get a Cancelled action.
        if (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged)
            applyState(UIGestureRecognizerStateCancelled);
        // With no touches left, resetIfDone can return an ended, cancelled or failed recognizer to
        // Possible at once.
        touches_.clear();
        resetIfDone();
        // resetIfDone leaves a recognizer in Possible alone, so its held result and involvement
        // are dropped here and the subclass reset clears its own progress, such as a tap between
        // taps.
        if (state_ == UIGestureRecognizerStatePossible) {
            pending_ = UIGestureRecognizerStatePossible;
            involved_ = false;
            reset();
        }
    }
}

void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
    // Links both ways with weak pointers: this one keeps the other in required_ to check while it
    // waits, and the other keeps this one in dependents_ to fail or release it. Duplicates are not
    // filtered.
    if (!other || other.get() == this) return;
    required_.push_back(other);
    other->dependents_.push_back(weak_from_this());
}

CGPoint UIGestureRecognizer::centroidInWindow() const {
    // With no touches, the last recorded centroid is returned, so an action that runs after the
    // final finger lifted still reads where the fingers were.
    if (touches_.empty()) return lastLocation_;
    CGPoint c{0, 0};
    for (auto& t : touches_) {
        c.x += t->location_.x;
        c.y += t->location_.y;
    }
    // A plain mean: touches at (0,0) and (10,20) give (5,10).
    return {c.x / static_cast<double>(touches_.size()), c.y / static_cast<double>(touches_.size())};
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    CGPoint w = centroidInWindow();
    return view ? view->pointFromWindow(w) : w;
}

void UIGestureRecognizer::handleTouches(UITouchPhase phase, const UITouchSet& touches, const UIEvent& event) {
    // Keeps this recognizer alive until the call returns, even if an action or delegate reached
    // from here releases its other owners.
    auto keep = shared_from_this();
    if (!enabled_ || !view_) return;
    if (phase == UITouchPhaseBegan) {
        // New touches are added before the subclass hook runs, so trackedTouches() in touchesBegan
        // already counts them.
        for (auto& t : touches) touches_.push_back(t);
        involved_ = true;
    }
    lastLocation_ = centroidInWindow();
    // Subclass hooks run only in Possible, Began or Changed and not while a result is held.
    // Touches are still tracked in the other states, so resetIfDone knows when the last finger is
    // gone.
    bool active =
        !isWaiting() && (state_ == UIGestureRecognizerStatePossible || state_ == UIGestureRecognizerStateBegan ||
                         state_ == UIGestureRecognizerStateChanged);
    if (active) {
        switch (phase) {
        case UITouchPhaseBegan: touchesBegan(touches, event); break;
        case UITouchPhaseMoved: touchesMoved(touches, event); break;
        case UITouchPhaseEnded: touchesEnded(touches, event); break;
        case UITouchPhaseCancelled: touchesCancelled(touches, event); break;
        default: break;
        }
    }
    // Lifted touches are removed only after the hooks ran, so touchesEnded still sees them. The
    // centroid is saved first, so locationInView keeps the point where they lifted.
    if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
        lastLocation_ = centroidInWindow();
        for (auto& t : touches) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
    }
    resetIfDone();
}

void UIGestureRecognizer::touchesCancelled(const UITouchSet&, const UIEvent&) {
    // A cancelled touch stream cancels a gesture already under way and fails one that had not
    // begun.
    if (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged)
        setState(UIGestureRecognizerStateCancelled);
    else
        setState(UIGestureRecognizerStateFailed);
}

bool UIGestureRecognizer::requirementsOpen() const {
    for (auto& w : required_) {
        auto r = w.lock();
        // A requirement blocks only while it could still recognise: alive, attached, enabled, in
        // Possible, and holding touches or between taps. Expired or detached requirements stop
        // blocking.
        if (r && r->view() && r->isEnabled() && r->state() == UIGestureRecognizerStatePossible && r->isInvolved())
            return true;
    }
    return false;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    // Only a start consults the delegate and the requirements. A start is either a continuous
    // gesture beginning or a discrete one ending straight from Possible; Changed and Cancelled
    // pass straight through.
    bool starts = state == UIGestureRecognizerStateBegan ||
                  (state == UIGestureRecognizerStateEnded && state_ == UIGestureRecognizerStatePossible);
    if (starts) {
        auto d = delegate_.lock();
        if (d && !d->gestureRecognizerShouldBegin(*this))
            state = UIGestureRecognizerStateFailed;
        else if (requirementsOpen()) {
            // The result is held in pending_, which makes isWaiting true, while state_ stays
            // Possible; requirementFailed applies it once no requirement is open.
            pending_ = state;
            return;
        }
    }
    applyState(state);
}

void UIGestureRecognizer::applyState(UIGestureRecognizerState state) {
    auto keep = shared_from_this();
    bool starts = state_ == UIGestureRecognizerStatePossible &&
                  (state == UIGestureRecognizerStateBegan || state == UIGestureRecognizerStateEnded);
    state_ = state;
    pending_ = UIGestureRecognizerStatePossible;
    // On leaving Possible, this recognizer claims its touches. Rivals fail, dependents still in
    // Possible fail, and with cancelsTouchesInView each touch already delivered to a view gets its
    // own touchesCancelled and is marked undelivered.
    if (starts) {
        failOthersSharingTouches();
        for (auto& w : dependents_)
            if (auto d = w.lock(); d && d->state() == UIGestureRecognizerStatePossible)
                d->applyState(UIGestureRecognizerStateFailed);
        if (cancelsTouchesInView_) {
            for (auto& t : touches_) {
                if (!t->deliveredToView_ || !t->view_) continue;
                t->deliveredToView_ = false;
                UITouchSet one{t};
                t->view_->touchesCancelled(one, UIEvent(one));
            }
        }
    }
    // Targets hear Began, Changed, Ended and Cancelled, never Failed.
    if (state != UIGestureRecognizerStatePossible && state != UIGestureRecognizerStateFailed) sendActions();
    if (state == UIGestureRecognizerStateFailed) {
        // A failure may release dependents that hold a result waiting for it.
        for (auto& w : dependents_)
            if (auto d = w.lock()) d->requirementFailed();
    }
    resetIfDone();
}

void UIGestureRecognizer::requirementFailed() {
    // Acts only when a result is held and every requirement has closed. With two requirements, the
    // first to fail leaves the result held until the second also fails.
    if (!isWaiting() || requirementsOpen()) return;
    UIGestureRecognizerState pending = pending_;
    pending_ = UIGestureRecognizerStatePossible;
    applyState(pending);
}

void UIGestureRecognizer::failOthersSharingTouches() {
    std::vector<UIGestureRecognizerPtr> others;
    // Every other recognizer on any of this one's touches, listed once even when it shares
    // several.
    for (auto& t : touches_)
        for (auto& r : t->recognizers_)
            if (r.get() != this && std::find(others.begin(), others.end(), r) == others.end()) others.push_back(r);
    for (auto& r : others) {
        if (r->state() != UIGestureRecognizerStatePossible) continue;
        auto d1 = delegate_.lock();
        auto d2 = r->delegate();
        // Either delegate can let both run. Only when neither does is the rival failed, and only
        // if it is still in Possible.
        bool together = (d1 && d1->gestureRecognizerShouldRecognizeSimultaneously(*this, *r)) ||
                        (d2 && d2->gestureRecognizerShouldRecognizeSimultaneously(*r, *this));
        if (!together) r->applyState(UIGestureRecognizerStateFailed);
    }
}

void UIGestureRecognizer::resetIfDone() {
    bool done = state_ == UIGestureRecognizerStateEnded || state_ == UIGestureRecognizerStateCancelled ||
                state_ == UIGestureRecognizerStateFailed;
    // Not before the last touch is gone, so a finished gesture does not start over with fingers
    // still down.
    if (!done || !touches_.empty()) return;
    state_ = UIGestureRecognizerStatePossible;
    pending_ = UIGestureRecognizerStatePossible;
    involved_ = false;
    reset();
}

void UIGestureRecognizer::sendActions() {
    // Iterates a copy, so an action that adds targets does not disturb the loop.
    auto actions = actions_;
    for (auto& a : actions) a(*this);
}
