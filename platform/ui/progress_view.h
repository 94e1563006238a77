// SPDX-License-Identifier: GPL-3.0-or-later
// A progress bar: a track and a filled part for a value from 0 to 1.
#pragma once

#include "platform/ui/view.h"

enum UIProgressViewStyle : int { UIProgressViewStyleDefault = 0, UIProgressViewStyleBar = 1 };

class UIProgressView : public UIView {
public:
    explicit UIProgressView(CGRect frame = CGRectZero);
    explicit UIProgressView(UIProgressViewStyle style) : UIProgressView(CGRectZero) { style_ = style; }

    float progress() const { return progress_; }
    // Animated, the bar grows to the new value over a quarter of a second.
    void setProgressAnimated(float progress, bool animated);

    void layoutSubviews() override;
    std::string className() const override { return "UIProgressView"; }

    // The bar is this high whatever the frame says, at the top of the bounds.
    static constexpr CGFloat kBarHeight = 2;

private:
    UIProgressViewStyle style_ = UIProgressViewStyleDefault;
    float progress_ = 0;
    UIColor tint_{0, 0.478, 1, 1}, track_{0.71, 0.71, 0.71, 1};
    std::shared_ptr<UIView> trackView_, fillView_;
};
