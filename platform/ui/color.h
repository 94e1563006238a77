// SPDX-License-Identifier: GPL-3.0-or-later
// Colours as the views use them: straight (not premultiplied) RGBA in 0…1.
#pragma once

#include "platform/graphics/geometry.h"

#include <string>

// A plain value of four components. Nothing is clamped, so values outside 0…1 are kept as given.
class UIColor {
public:
    // A default colour is all zeros, the same value as clearColor.
    constexpr UIColor() = default;
    constexpr UIColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) : r_(r), g_(g), b_(b), a_(a) {}

    static UIColor blackColor() { return {0, 0, 0, 1}; }
    static UIColor whiteColor() { return {1, 1, 1, 1}; }
    static UIColor clearColor() { return {0, 0, 0, 0}; }
    static UIColor redColor() { return {1, 0, 0, 1}; }
    static UIColor blueColor() { return {0, 0, 1, 1}; }
    static UIColor yellowColor() { return {1, 1, 0, 1}; }
    static UIColor grayColor() { return {0.5, 0.5, 0.5, 1}; }
    // Two thirds in each channel, lighter than grayColor's half.
    static UIColor lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }

    CGFloat red() const { return r_; }
    CGFloat green() const { return g_; }
    CGFloat blue() const { return b_; }
    CGFloat alpha() const { return a_; }
    // Returns a new colour with only the alpha replaced; the colour it is called on is unchanged.
    UIColor colorWithAlphaComponent(CGFloat a) const { return {r_, g_, b_, a}; }

    // Makes the colour the current context's stroke (or fill) colour.
    void setStroke() const;
    void setFill() const;

    // The comparison is exact, component by component, so colours that were computed differently
    // may compare unequal.
    bool operator==(const UIColor&) const = default;
    std::string description() const;

private:
    CGFloat r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};
