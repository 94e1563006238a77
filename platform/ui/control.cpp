// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/control.h"

void UIControl::addAction(Action action, UIControlEvents events) {
    // An empty action is ignored. Adding the same action twice makes it run twice, and nothing
    // removes an action.
    if (action) actions_.push_back({events, std::move(action)});
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) {
    // The view may go away in an action: it stays alive until they have run.
    auto keep = shared_from_this();
    // The actions run from a copy, so an action that adds another action does not alter the list
    // being run. The new action first runs on the next send.
    auto actions = actions_;
    // Actions run in the order they were added. Each one whose mask shares any bit with events
    // runs once.
    for (auto& [mask, action] : actions)
        if (mask & events) action(this);
}

void UIControl::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Disabling the control during a touch ends the tracking, so the later moved, ended and
    // cancelled calls for that touch do nothing.
    if (!enabled) {
        tracking_ = false;
        highlighted_ = false;
    }
    setNeedsDisplay();
}

void UIControl::setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay();
}

void UIControl::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

UIControlState UIControl::state() const {
    // Example: a disabled, selected control gives (1 << 1) | (1 << 2) = 6.
    unsigned s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return static_cast<UIControlState>(s);
}

UIView* UIControl::hitTest(CGPoint point, const UIEvent* event) {
    if (!enabled_) return nullptr;
    return UIView::hitTest(point, event);
}

bool UIControl::touchInside(const UITouchSet& touches) const {
    if (touches.empty()) return false;
    // Only the first touch of the set decides; an empty set counts as outside.
    return pointInside(touches.front()->locationInView(this), nullptr);
}

void UIControl::touchesBegan(const UITouchSet& touches, const UIEvent&) {
    if (!enabled_) return;
    tracking_ = true;
    setHighlighted(true);
    (void)touches;
    sendActionsForControlEvents(UIControlEventTouchDown);
}

void UIControl::touchesMoved(const UITouchSet& touches, const UIEvent&) {
    // Only a touch that began while the control was enabled is tracked.
    if (!tracking_) return;
    bool inside = touchInside(touches);
    // The highlight follows the touch in and out of the control, and is set only on a change, so
    // unchanged moves cause no redraw.
    if (inside != highlighted_) setHighlighted(inside);
    sendActionsForControlEvents(inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside);
}

void UIControl::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    if (!tracking_) return;
    tracking_ = false;
    // The highlight is cleared before the enabled check, so the control never stays highlighted
    // once the touch ends.
    setHighlighted(false);
    if (!enabled_) return;
    sendActionsForControlEvents(touchInside(touches) ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet&, const UIEvent&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    // A cancelled touch sends TouchCancel wherever the touch is.
    sendActionsForControlEvents(UIControlEventTouchCancel);
}
