// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolbar_view.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"
#include "platform/ui/font.h"

// Asks for a redraw so the new pattern shows.
void ToolbarView::setPatternImage(UIImagePtr pattern) {
    pattern_ = std::move(pattern);
    setNeedsDisplay();
}

// Tiles the pattern from the top-left corner in steps of its size in points. For example, 100x40
// bounds with a 30x30 tile draw columns at x 0, 30, 60 and 90, and rows at y 0 and 30.
void ToolbarView::drawRect(CGRect) {
    if (!pattern_) return;
    CGSize tile = pattern_->size();
    // With a zero or negative tile side the loops would never advance.
    if (tile.width <= 0 || tile.height <= 0) return;
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    CGSize size = bounds().size;
    for (CGFloat y = 0; y < size.height; y += tile.height)
        for (CGFloat x = 0; x < size.width; x += tile.width)
            drawImageInRect(context, pattern_, CGRectMake(x, y, tile.width, tile.height));
}

ToolbarButton::ToolbarButton(CGRect frame, const std::string& picture, const std::string& title)
    : UIButton(frame, UIButtonTypeSystem) {
    // The picture is looked up in UI_ICONS, and the title is shown only when it is not found
    // there.
    if (UIImagePtr image = UIImage::imageNamed(picture, "UI_ICONS"))
        setImage(image, UIControlStateNormal);
    else
        setTitle(title, UIControlStateNormal);
}

void ToolbarButton::setEnabled(bool enabled) {
    UIButton::setEnabled(enabled);
    // A disabled button is drawn at 0.3 alpha.
    setAlpha(enabled ? 1.0 : 0.3);
}
