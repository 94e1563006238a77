// SPDX-License-Identifier: GPL-3.0-or-later
// Controls: views that track a touch and send actions for control events.
// Actions are callbacks; a target member is held weakly, as the platform holds targets.
#pragma once

#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <vector>

// Values as the platform numbers them.
enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1 << 0,
    UIControlEventTouchDragInside = 1 << 2,
    UIControlEventTouchDragOutside = 1 << 3,
    UIControlEventTouchUpInside = 1 << 6,
    UIControlEventTouchUpOutside = 1 << 7,
    UIControlEventTouchCancel = 1 << 8,
    UIControlEventValueChanged = 1 << 12,
    UIControlEventAllEvents = 0xFFFFFFFF,
};
inline UIControlEvents operator|(UIControlEvents a, UIControlEvents b) {
    return static_cast<UIControlEvents>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1 << 0,
    UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
};

class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl* sender)>;

    explicit UIControl(CGRect frame = CGRectZero) : UIView(frame) {}

    void addAction(Action action, UIControlEvents events);
    template <class T, class S>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(S*), UIControlEvents events) {
        std::weak_ptr<T> weak = target;
        addAction(
            [weak, action](UIControl* sender) {
                if (auto t = weak.lock()) ((*t).*action)(static_cast<S*>(sender));
            },
            events);
    }
    // Runs the actions of the events, as a touch would.
    void sendActionsForControlEvents(UIControlEvents events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    UIControlState state() const;

    // A disabled control ignores touches: they go to the views behind it.
    UIView* hitTest(CGPoint point, const UIEvent* event) override;
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;
    std::string className() const override { return "UIControl"; }

private:
    bool touchInside(const UITouchSet& touches) const;
    std::vector<std::pair<UIControlEvents, Action>> actions_;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false;
};
