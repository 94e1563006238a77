// SPDX-License-Identifier: GPL-3.0-or-later
// A colour as the current drawing context's stroke or fill colour.
#include "platform/graphics/image_context.h"
#include "platform/ui/color.h"

void UIColor::setStroke() const {
    if (CGContextRef c = UIGraphicsGetCurrentContext()) CGContextSetRGBStrokeColor(c, r_, g_, b_, a_);
}

void UIColor::setFill() const {
    if (CGContextRef c = UIGraphicsGetCurrentContext()) CGContextSetRGBFillColor(c, r_, g_, b_, a_);
}
