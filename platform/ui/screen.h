// SPDX-License-Identifier: GPL-3.0-or-later
// The screen: its size in points and its scale (pixels a point). The host sets
// both; the scale is also the one image contexts of scale 0 take.
#pragma once

#include "platform/graphics/geometry.h"

class UIScreen {
public:
    static UIScreen& mainScreen();
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect bounds) { bounds_ = bounds; }
    CGFloat scale() const;
    void setScale(CGFloat scale);

private:
    UIScreen() = default;
    CGRect bounds_ = CGRectMake(0, 0, 375, 667);
};
