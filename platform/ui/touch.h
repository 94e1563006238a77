// SPDX-License-Identifier: GPL-3.0-or-later
// Touches and touch events, as the window delivers them to views and gesture
// recognisers. Locations are kept in window coordinates.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <vector>

class UIView;
class UIWindow;
class UIGestureRecognizer;

enum UITouchPhase : int {
    UITouchPhaseBegan = 0,
    UITouchPhaseMoved = 1,
    UITouchPhaseStationary = 2,
    UITouchPhaseEnded = 3,
    UITouchPhaseCancelled = 4,
};

class UITouch {
public:
    UITouchPhase phase() const { return phase_; }
    UIView* view() const { return view_; }
    UIWindow* window() const { return window_; }
    CGPoint locationInView(const UIView* view) const;

    // Set by the window as the touch moves.
    UITouchPhase phase_ = UITouchPhaseBegan;
    CFTimeInterval timestamp_ = 0;
    // Taps in quick succession at one place count up: 2 for the second of a double tap.
    int tapCount_ = 1;
    UIView* view_ = nullptr;
    std::weak_ptr<UIView> viewRef_;
    UIWindow* window_ = nullptr;
    CGPoint location_;   // window coordinates
    // Whether the touch still goes to its view: a recognised gesture cancels that.
    bool deliveredToView_ = true;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    long id_ = 0;
};
using UITouchPtr = std::shared_ptr<UITouch>;
using UITouchSet = std::vector<UITouchPtr>;

class UIEvent {
public:
    explicit UIEvent(UITouchSet all) : all_(std::move(all)) {}
    const UITouchSet& allTouches() const { return all_; }

private:
    UITouchSet all_;
};
