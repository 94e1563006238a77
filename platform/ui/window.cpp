// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/window.h"

#include "platform/ui/control.h"
#include "platform/ui/gestures.h"
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <cmath>

namespace {
// There is one key window for the process; the window's destructor clears it so that it never
// points at a destroyed window.
UIWindow* theKeyWindow = nullptr;
}   // namespace

// Windows start hidden. The base setHidden is called directly, so no window-move notices are sent;
// makeKeyAndVisible later sends them to the subviews when the window is shown.
UIWindow::UIWindow(CGRect frame) : UIView(frame) { UIView::setHidden(true); }

UIWindow::~UIWindow() {
    if (theKeyWindow == this) theKeyWindow = nullptr;
}

void UIWindow::makeKeyAndVisible() {
    theKeyWindow = this;
    setHidden(false);
}

UIWindow* UIWindow::keyWindow() { return theKeyWindow; }

void UIWindow::setHidden(bool hidden) {
    // An unchanged flag returns early so that subviews never get duplicate notices. A copy of the
    // subview list is iterated so the callbacks can change the hierarchy safely.
    if (hidden == isHidden()) return;
    auto subs = subviews();
    for (auto& s : subs) s->notifyWillMoveToWindow(hidden ? nullptr : this);
    UIView::setHidden(hidden);
    for (auto& s : subs) s->notifyDidMoveToWindow();
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (controller == root_) return;
    // The old root's view is removed only if it was loaded, so replacing the root never loads a
    // view just to remove it. Calling view() on the new root loads its view.
    if (root_ && root_->isViewLoaded()) root_->view()->removeFromSuperview();
    root_ = std::move(controller);
    if (!root_) return;
    const UIViewPtr& v = root_->view();
    v->setFrame(bounds());
    addSubview(v);
}

void UIWindow::layoutSubviews() {
    // The root's view is resized only while it is still a direct subview of the window.
    if (root_ && root_->isViewLoaded() && root_->view()->superview() == this) root_->view()->setFrame(bounds());
}

// Collects recognizers from the hit view up to the window, deepest first. When the hit view is an
// enabled control, its ancestors' one-tap, one-touch recognizers are skipped, but the control's
// own recognizers are kept. A delegate can refuse any recognizer.
std::vector<UIGestureRecognizerPtr> UIWindow::recognizersFor(UIView* hit, const UITouch& touch) const {
    std::vector<UIGestureRecognizerPtr> out;
    // A single tap above an enabled control leaves the control its touch.
    auto* control = dynamic_cast<UIControl*>(hit);
    bool controlTakes = control && control->isEnabled();
    for (UIView* v = hit; v; v = v->superview()) {
        for (auto& r : v->gestureRecognizers()) {
            if (!r->isEnabled()) continue;
            if (controlTakes && v != hit) {
                auto* tap = dynamic_cast<UITapGestureRecognizer*>(r.get());
                if (tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1) continue;
            }
            auto d = r->delegate();
            if (d && !d->gestureRecognizerShouldReceiveTouch(*r, touch)) continue;
            out.push_back(r);
        }
    }
    return out;
}

bool UIWindow::viewHasTouch(const UIView* view) const {
    for (auto& [id, t] : touches_)
        if (t->view_ == view && t->deliveredToView_) return true;
    return false;
}

void UIWindow::touchesBeganAt(const std::vector<std::pair<long, CGPoint>>& fingers) {
    std::vector<UITouchPtr> changed;
    CFTimeInterval now = MainRunLoop::shared().now();
    for (auto& [id, p] : fingers) {
        if (touches_.count(id)) continue;
        auto t = std::make_shared<UITouch>();
        t->id_ = id;
        t->phase_ = UITouchPhaseBegan;
        t->timestamp_ = now;
        t->location_ = p;
        t->window_ = this;
        // A negative lastTapEnd_ means no touch has ended yet. A touch that starts within the
        // interval and distance of the last lifted touch continues its count, so a third quick tap
        // gets 3.
        bool sequence = lastTapEnd_ >= 0 && now - lastTapEnd_ <= kMultiTapInterval &&
                        std::hypot(p.x - lastTapPlace_.x, p.y - lastTapPlace_.y) <= kMultiTapDistance;
        t->tapCount_ = sequence ? lastTapCount_ + 1 : 1;
        UIEvent probe({t});
        UIView* hit = hitTest(p, &probe);
        t->view_ = hit;
        if (hit) t->viewRef_ = hit->weak_from_this();
        // The recognizers are fixed when the touch begins and are not recomputed as the touch
        // moves.
        t->recognizers_ = recognizersFor(hit, *t);
        // A view without multi-touch gets only its first touch; a later touch on it still reaches
        // the recognizers, but the view itself never receives it.
        if (hit && !hit->isMultipleTouchEnabled() && viewHasTouch(hit)) t->deliveredToView_ = false;
        touches_[id] = t;
        changed.push_back(t);
    }
    deliver(UITouchPhaseBegan, changed);
}

std::vector<UITouchPtr> UIWindow::moveTouches(const std::vector<std::pair<long, CGPoint>>& fingers,
                                              UITouchPhase phase) {
    std::vector<UITouchPtr> changed;
    CFTimeInterval now = MainRunLoop::shared().now();
    for (auto& [id, p] : fingers) {
        auto it = touches_.find(id);
        // Unknown ids are ignored, so moves or ends without a matching begin do nothing.
        if (it == touches_.end()) continue;
        UITouch& t = *it->second;
        t.location_ = p;
        t.timestamp_ = now;
        t.phase_ = phase;
        changed.push_back(it->second);
    }
    return changed;
}

void UIWindow::touchesMovedTo(const std::vector<std::pair<long, CGPoint>>& fingers) {
    std::vector<UITouchPtr> changed = moveTouches(fingers, UITouchPhaseMoved);
    // Every active touch not in this batch is marked stationary.
    for (auto& [id, t] : touches_)
        if (std::find(changed.begin(), changed.end(), t) == changed.end()) t->phase_ = UITouchPhaseStationary;
    deliver(UITouchPhaseMoved, changed);
}

void UIWindow::touchesEndedAt(const std::vector<std::pair<long, CGPoint>>& fingers) {
    std::vector<UITouchPtr> changed = moveTouches(fingers, UITouchPhaseEnded);
    for (auto& t : changed) {
        // The last ended touch becomes the reference for multi-tap counting; when several touches
        // lift at once, the last one in the list wins.
        lastTapEnd_ = t->timestamp_;
        lastTapPlace_ = t->location_;
        lastTapCount_ = t->tapCount_;
    }
    deliver(UITouchPhaseEnded, changed);
    // Ended touches are erased only after delivery, so the event still includes them.
    for (auto& t : changed) touches_.erase(t->id_);
}

void UIWindow::touchesCancelledAll() {
    std::vector<UITouchPtr> changed;
    for (auto& [id, t] : touches_) {
        t->phase_ = UITouchPhaseCancelled;
        changed.push_back(t);
    }
    deliver(UITouchPhaseCancelled, changed);
    touches_.clear();
}

void UIWindow::deliver(UITouchPhase phase, const std::vector<UITouchPtr>& changed) {
    if (changed.empty()) return;
    UITouchSet all;
    // The event lists every active touch, not only the changed ones.
    for (auto& [id, t] : touches_) all.push_back(t);
    UIEvent event(all);
    // Recognisers first, in the order the touches met them (deepest view first).
    std::vector<UIGestureRecognizerPtr> order;
    // Each recognizer is called once, in the order it is first met across the changed touches, and
    // gets only the touches it was collected for.
    for (auto& t : changed)
        for (auto& r : t->recognizers_)
            if (std::find(order.begin(), order.end(), r) == order.end()) order.push_back(r);
    for (auto& r : order) {
        UITouchSet mine;
        for (auto& t : changed)
            if (std::find(t->recognizers_.begin(), t->recognizers_.end(), r) != t->recognizers_.end())
                mine.push_back(t);
        r->handleTouches(phase, mine, event);
    }
    // Then the views, with the touches no recognised gesture took from them.
    std::vector<std::shared_ptr<UIView>> views;
    for (auto& t : changed) {
        // Views are held weakly by the touches, so a view destroyed mid-gesture is skipped; each
        // live view gets one call with all of its delivered touches.
        auto v = t->viewRef_.lock();
        if (t->deliveredToView_ && v && std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
    }
    for (auto& v : views) {
        UITouchSet mine;
        for (auto& t : changed)
            if (t->deliveredToView_ && t->viewRef_.lock() == v) mine.push_back(t);
        switch (phase) {
        case UITouchPhaseBegan: v->touchesBegan(mine, event); break;
        case UITouchPhaseMoved: v->touchesMoved(mine, event); break;
        case UITouchPhaseEnded: v->touchesEnded(mine, event); break;
        case UITouchPhaseCancelled: v->touchesCancelled(mine, event); break;
        default: break;
        }
    }
}
