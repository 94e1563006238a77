// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/label.h"

#include "platform/graphics/image_context.h"

// Content mode Redraw makes a bounds change draw the text again, and a view that is not opaque
// lets what lies beneath show around the glyphs.
UILabel::UILabel(CGRect frame) : UIView(frame) {
    setUserInteractionEnabled(false);
    setContentMode(UIViewContentModeRedraw);
    setOpaque(false);
}

void UILabel::setText(const std::string& text) {
    text_ = text;
    // Each setter only marks the view for drawing; none measures or resizes it.
    setNeedsDisplay();
}
void UILabel::setFont(std::optional<UIFont> font) {
    font_ = std::move(font);
    setNeedsDisplay();
}
void UILabel::setTextColor(std::optional<UIColor> color) {
    color_ = color;
    setNeedsDisplay();
}
void UILabel::setTextAlignment(NSTextAlignment a) {
    style_.alignment = a;
    setNeedsDisplay();
}
void UILabel::setLineBreakMode(NSLineBreakMode m) {
    style_.lineBreakMode = m;
    setNeedsDisplay();
}
void UILabel::setNumberOfLines(int n) {
    style_.numberOfLines = n < 0 ? 0 : n;
    setNeedsDisplay();
}

// The effective font, the default when none is set, goes into a copy on each call, so measuring
// and drawing use the same font.
TextStyle UILabel::style() const {
    TextStyle s = style_;
    s.font = font();
    return s;
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    // One line takes the text's full width; wrapping lines stay within the width given.
    CGFloat limit = style_.numberOfLines == 1 ? 0 : size.width;
    return measureText(text_, style(), limit);
}

void UILabel::drawRect(CGRect rect) {
    // Lays the text out within the rect being drawn, in the effective colour, on the current
    // context's Cairo surface.
    drawText(CGContextGetCairo(UIGraphicsGetCurrentContext()), text_, style(), rect, textColor());
}
