// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/image_view.h"

#include <algorithm>

// A null image gives a zero frame; otherwise the frame is the image's size in points at the
// origin. The base is built from the parameter before it is moved into image_.
UIImageView::UIImageView(UIImagePtr image)
    : UIView(image ? CGRect{CGPointZero, image->size()} : CGRectZero), image_(std::move(image)) {
    setUserInteractionEnabled(false);
    // Pushes the image into the layer at once, so its contents and gravity are set before any
    // later setter runs.
    showCurrent();
}

// No image is set here, so the layer's contents are left as they are.
UIImageView::UIImageView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

void UIImageView::setImage(UIImagePtr image) {
    image_ = std::move(image);
    showCurrent();
}

void UIImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    showCurrent();
}

// The layer's gravity follows the mode, so the image is placed anew without its contents being set
// again.
void UIImageView::setContentMode(UIViewContentMode mode) {
    UIView::setContentMode(mode);
    layer().setContentsGravity(gravityForContentMode(mode));
}

// Goes through setContents, which gives the layer a new serial only when the image differs, and
// always drops its partial updates.
void UIImageView::showCurrent() {
    layer().setContents(image_);
    layer().setContentsGravity(gravityForContentMode(contentMode()));
}

// Modes without a case here fall back to Resize, which stretches the contents over the whole
// bounds.
ContentsGravity gravityForContentMode(UIViewContentMode mode) {
    switch (mode) {
    case UIViewContentModeScaleAspectFit: return ContentsGravity::ResizeAspect;
    case UIViewContentModeScaleAspectFill: return ContentsGravity::ResizeAspectFill;
    case UIViewContentModeCenter: return ContentsGravity::Center;
    case UIViewContentModeTop: return ContentsGravity::Top;
    case UIViewContentModeBottom: return ContentsGravity::Bottom;
    case UIViewContentModeLeft: return ContentsGravity::Left;
    case UIViewContentModeRight: return ContentsGravity::Right;
    case UIViewContentModeTopLeft: return ContentsGravity::TopLeft;
    case UIViewContentModeTopRight: return ContentsGravity::TopRight;
    case UIViewContentModeBottomLeft: return ContentsGravity::BottomLeft;
    case UIViewContentModeBottomRight: return ContentsGravity::BottomRight;
    default: return ContentsGravity::Resize;
    }
}

CGRect rectForGravity(ContentsGravity g, CGSize c, CGRect b) {
    CGFloat bx = b.origin.x, by = b.origin.y, bw = b.size.width, bh = b.size.height;
    switch (g) {
    case ContentsGravity::Resize: return b;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
        // Empty or negative contents have no aspect to keep, and this avoids dividing by zero.
        if (c.width <= 0 || c.height <= 0) return b;
        CGFloat sx = bw / c.width, sy = bh / c.height;
        // Fit takes the smaller scale and fill the larger: 200×100 contents in 100×100 bounds give
        // 0.5 and 1, so fit is 100×50 at y 25 and fill is 200×100 at x −50.
        CGFloat s = g == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        CGFloat w = c.width * s, h = c.height * s;
        return CGRectMake(bx + (bw - w) / 2, by + (bh - h) / 2, w, h);
    }
    default: break;
    }
    // The other gravities keep the contents' size, centred first and then pinned to an edge: 40×20
    // in 100×100 bounds at the origin with BottomRight lands at x 60, y 80.
    CGFloat x = bx + (bw - c.width) / 2, y = by + (bh - c.height) / 2;
    if (g == ContentsGravity::Left || g == ContentsGravity::TopLeft || g == ContentsGravity::BottomLeft) x = bx;
    if (g == ContentsGravity::Right || g == ContentsGravity::TopRight || g == ContentsGravity::BottomRight)
        x = bx + bw - c.width;
    if (g == ContentsGravity::Top || g == ContentsGravity::TopLeft || g == ContentsGravity::TopRight) y = by;
    if (g == ContentsGravity::Bottom || g == ContentsGravity::BottomLeft || g == ContentsGravity::BottomRight)
        y = by + bh - c.height;
    return CGRectMake(x, y, c.width, c.height);
}
