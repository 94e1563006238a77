// SPDX-License-Identifier: GPL-3.0-or-later
// A pop-up tip: a rounded bubble with an optional title and a message, shown
// in a container view pointing at one of its subviews, dismissed by a tap on
// the bubble (or anywhere in the container when asked) or after a delay.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

#include <memory>
#include <string>

class TipBubbleView;

class TipBubbleViewDelegate {
public:
    virtual ~TipBubbleViewDelegate() = default;
    // Only a dismissal by a tap; the automatic one is not reported.
    virtual void tipBubbleViewWasDismissedByUser(TipBubbleView* tip) = 0;
};

enum TipBubblePointDirection : int {
    TipBubblePointDirectionAny = 0,
    TipBubblePointDirectionUp = 1,     // the bubble stands below what it points at
    TipBubblePointDirectionDown = 2,   // the bubble stands above it
};

class TipBubbleView : public UIView {
public:
    TipBubbleView(std::string title, std::string message);
    ~TipBubbleView() override;

    bool has3DStyle() const { return has3DStyle_; }
    void setHas3DStyle(bool s) {
        has3DStyle_ = s;
        setNeedsDisplay();
    }
    CGFloat pointerSize() const { return pointerSize_; }
    void setPointerSize(CGFloat s) { pointerSize_ = s < 0 ? 0 : s; }
    // The least distance from the container's sides.
    void setSidePadding(CGFloat p) { sidePadding_ = p; }
    // Added to the bubble's place when it points upwards.
    void setTopMargin(CGFloat m) { topMargin_ = m; }
    void setPreferredPointDirection(TipBubblePointDirection d) { preferred_ = d; }
    TipBubblePointDirection pointDirection() const { return direction_; }
    const UIColor& bubbleColor() const { return bubbleColor_; }
    void setBubbleColor(UIColor c) {
        bubbleColor_ = c;
        setNeedsDisplay();
    }
    UIColor textColor() const { return textColor_; }
    void setTextColor(UIColor c);
    void setDismissTapAnywhere(bool d) { dismissTapAnywhere_ = d; }
    void setDelegate(std::weak_ptr<TipBubbleViewDelegate> d) { delegate_ = std::move(d); }
    const std::string& message() const { return message_; }

    // Sizes and places the bubble in the container and shows it; the target
    // must be inside the container.
    void presentPointingAtView(const UIViewPtr& target, const UIViewPtr& container, bool animated);
    // Dismisses after the delay unless it is gone by then.
    void autoDismissAnimated(bool animated, CFTimeInterval delay);
    void dismissAnimated(bool animated);
    bool isPresented() const { return presented_; }

    void drawRect(CGRect rect) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesBegan(const UITouchSet&, const UIEvent&) override {}
    void touchesMoved(const UITouchSet&, const UIEvent&) override {}
    void touchesCancelled(const UITouchSet&, const UIEvent&) override {}
    std::string className() const override { return "TipBubbleView"; }

    void dismissByUser();

    static constexpr CGFloat kCornerRadius = 10;
    static constexpr CGFloat kTextPadding = 10;
    static constexpr CFTimeInterval kFadeDuration = 0.2;

private:
    void cancelTimer();
    std::string title_, message_;
    std::shared_ptr<UILabel> titleLabel_, messageLabel_;
    bool has3DStyle_ = true;
    CGFloat pointerSize_ = 12, sidePadding_ = 2, topMargin_ = 0;
    TipBubblePointDirection preferred_ = TipBubblePointDirectionAny, direction_ = TipBubblePointDirectionDown;
    UIColor bubbleColor_{0.62, 0.0, 0.0, 1};
    UIColor textColor_ = UIColor::whiteColor();
    bool dismissTapAnywhere_ = false;
    bool presented_ = false;
    CGFloat pointerX_ = 0;   // where the pointer stands, in the bubble's coordinates
    std::weak_ptr<TipBubbleViewDelegate> delegate_;
    UIViewPtr catcher_;
    MainRunLoop::TimerId timer_ = 0;
};
using TipBubbleViewPtr = std::shared_ptr<TipBubbleView>;
