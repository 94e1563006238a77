// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/drawing_view.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"

DrawingView::DrawingView(CGRect frame) : UIView(frame) { Construct(); }

void DrawingView::Construct() {
    wasChanged_ = false;
    interactive_ = true;
    setMultipleTouchEnabled(false);
    path_ = UIBezierPath::bezierPath();
    path_->setLineWidth(kDefaultBrushSize);
    path_->setLineCapStyle(kCGLineCapRound);
    setBackgroundColor(UIColor::whiteColor());
}

void DrawingView::setBrushSize(float size) {
    path_->setLineWidth(static_cast<double>(size));
    // The live stroke shows at its new width at once.
    if (!path_->isEmpty()) setNeedsDisplay();
}

void DrawingView::drawRect(CGRect rect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (incrementalImage_) drawImageInRect(c, incrementalImage_, rect);
    if (color_) color_->setStroke();
    path_->stroke();
}

void DrawingView::drawBitmap() {
    CGSize size = bounds().size;
    UIGraphicsBeginImageContextWithOptions(size, true, 0.0);
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) {
        UIGraphicsEndImageContext();
        return;
    }
    if (!incrementalImage_) {
        CGContextSetRGBFillColor(c, 1, 1, 1, 1);
        CGContextFillRect(c, {CGPointZero, size});
    } else {
        drawImageInRect(c, incrementalImage_, {CGPointZero, incrementalImage_->size()});
    }
    if (color_) color_->setStroke();
    path_->stroke();
    incrementalImage_ = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
}

CGPoint DrawingView::location(const UITouchSet& touches) const {
    return touches.empty() ? CGPointZero : touches.front()->locationInView(this);
}

void DrawingView::touchesBegan(const UITouchSet& touches, const UIEvent&) {
    if (!interactive_) return;
    ctr_ = 0;
    pts_[0] = location(touches);
}

void DrawingView::touchesMoved(const UITouchSet& touches, const UIEvent&) {
    if (!interactive_) return;
    ++ctr_;
    pts_[ctr_] = location(touches);
    if (ctr_ != 4) return;
    // The segment ends midway between its last control point and the next
    // point, so the next segment leaves in the same direction: no corners.
    pts_[3] = {(pts_[2].x + pts_[4].x) * 0.5, (pts_[2].y + pts_[4].y) * 0.5};
    path_->moveToPoint(pts_[0]);
    path_->addCurveToPoint(pts_[3], pts_[1], pts_[2]);
    setNeedsDisplay();
    pts_[0] = pts_[3];
    pts_[1] = pts_[4];
    ctr_ = 1;
}

void DrawingView::finishStroke() {
    wasChanged_ = true;
    drawBitmap();
    setNeedsDisplay();
    path_->removeAllPoints();
    ctr_ = 0;
    if (auto d = delegate_.lock()) d->NotifyAboutChanges();
}

void DrawingView::touchesEnded(const UITouchSet&, const UIEvent&) {
    if (!interactive_) return;
    finishStroke();
}

void DrawingView::touchesCancelled(const UITouchSet&, const UIEvent&) {
    if (!interactive_) return;
    finishStroke();
}
