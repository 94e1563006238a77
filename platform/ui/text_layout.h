// SPDX-License-Identifier: GPL-3.0-or-later
// Text measured and drawn with pango on cairo, one point a user-space unit.
// Metrics are unhinted, so a size measured here is the size drawn at any scale.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/color.h"
#include "platform/ui/font.h"

#include <string>

typedef struct _cairo cairo_t;

// Values as the platform numbers them.
enum NSTextAlignment : int {
    NSTextAlignmentLeft = 0,
    NSTextAlignmentCenter = 1,
    NSTextAlignmentRight = 2,
    NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4,
};
enum NSLineBreakMode : int {
    NSLineBreakByWordWrapping = 0,
    NSLineBreakByCharWrapping = 1,
    NSLineBreakByClipping = 2,
    NSLineBreakByTruncatingHead = 3,
    NSLineBreakByTruncatingTail = 4,
    NSLineBreakByTruncatingMiddle = 5,
};

struct TextStyle {
    UIFont font = UIFont::labelDefaultFont();
    NSTextAlignment alignment = NSTextAlignmentNatural;
    NSLineBreakMode lineBreakMode = NSLineBreakByTruncatingTail;
    int numberOfLines = 1;   // 0: as many as the text needs
};

// The size the text takes when it may be at most maxWidth wide (no limit when
// maxWidth <= 0), rounded up to whole points.
CGSize measureText(const std::string& text, const TextStyle& style, CGFloat maxWidth);
// Draws the text inside rect, centred vertically as a label does.
void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, CGRect rect, const UIColor& color);
// Ascent plus descent of the font, in points.
CGFloat fontLineHeight(const UIFont& font);
