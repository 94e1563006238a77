// SPDX-License-Identifier: GPL-3.0-or-later
// A spinner: twelve spokes turning while it animates, hidden when stopped if asked.
#pragma once

#include "platform/ui/view.h"

enum UIActivityIndicatorViewStyle : int {
    UIActivityIndicatorViewStyleWhiteLarge = 0,
    UIActivityIndicatorViewStyleWhite = 1,
    UIActivityIndicatorViewStyleGray = 2,
};

class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyleWhite);
    ~UIActivityIndicatorView() override;

    void startAnimating();
    void stopAnimating();
    void setHidesWhenStopped(bool h);
    const UIColor& color() const { return color_; }
    // The view repaints with the new color, and c's alpha scales every spoke's fade.
    void setColor(const UIColor& c) {
        color_ = c;
        setNeedsDisplay();
    }

    void drawRect(CGRect rect) override;
    std::string className() const override { return "UIActivityIndicatorView"; }

private:
    UIColor color_;
    // This defaults to true, which is why the constructor starts the view hidden.
    bool hidesWhenStopped_ = true;
    // The spinner's phase, 0..11, is advanced by the timer and read by drawRect.
    int step_ = 0;
    // Zero means no timer is running; startAnimating, stopAnimating and setHidesWhenStopped all
    // test it.
    MainRunLoop::TimerId timer_ = 0;
};
