// SPDX-License-Identifier: GPL-3.0-or-later
// The window: the root of a view tree on the screen. It holds the root view
// controller and turns the host's fingers into touches for views and gesture
// recognisers.
#pragma once

#include "platform/ui/view.h"

#include <map>
#include <memory>
#include <vector>

class UIViewController;

class UIWindow : public UIView {
public:
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;

    // Shows the window (its views now count as on screen) and makes it the key window.
    void makeKeyAndVisible();
    static UIWindow* keyWindow();
    void setHidden(bool hidden) override;

    const std::shared_ptr<UIViewController>& rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    // The host's fingers, by an id of its own, in window coordinates.
    void touchesBeganAt(const std::vector<std::pair<long, CGPoint>>& fingers);
    void touchesMovedTo(const std::vector<std::pair<long, CGPoint>>& fingers);
    void touchesEndedAt(const std::vector<std::pair<long, CGPoint>>& fingers);
    void touchesCancelledAll();

    void layoutSubviews() override;
    bool isWindow() const override { return true; }
    std::string className() const override { return "UIWindow"; }

    // Taps closer together than this in time and place count as one sequence.
    static constexpr CFTimeInterval kMultiTapInterval = 0.35;
    static constexpr CGFloat kMultiTapDistance = 40;

private:
    // Moves the given fingers' touches to their new places in the given phase.
    std::vector<UITouchPtr> moveTouches(const std::vector<std::pair<long, CGPoint>>& fingers, UITouchPhase phase);
    void deliver(UITouchPhase phase, const std::vector<UITouchPtr>& changed);
    // Whether a finger on screen already goes to the view.
    bool viewHasTouch(const UIView* view) const;
    std::vector<UIGestureRecognizerPtr> recognizersFor(UIView* hit, const UITouch& touch) const;

    std::shared_ptr<UIViewController> root_;
    std::map<long, UITouchPtr> touches_;
    CFTimeInterval lastTapEnd_ = -1;
    CGPoint lastTapPlace_;
    int lastTapCount_ = 0;
};
using UIWindowPtr = std::shared_ptr<UIWindow>;
