#include "app/toolbar_view.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"

void ToolbarView::setPatternImage(UIImagePtr pattern) {
    pattern_ = std::move(pattern);
    setNeedsDisplay();
}

void ToolbarView::drawRect(CGRect) {
    if (!pattern_) return;
    CGSize tile = pattern_->size();
    if (tile.width <= 0 || tile.height <= 0) return;
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    CGSize size = bounds().size;
    for (CGFloat y = 0; y < size.height; y += tile.height)
        for (CGFloat x = 0; x < size.width; x += tile.width)
            drawImageInRect(context, pattern_, CGRectMake(x, y, tile.width, tile.height));
}
