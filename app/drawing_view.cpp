// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/drawing_view.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"
#include "platform/ui/renderer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The smoothing rule over the five-point buffer; true when it added a segment.
bool addSmoothedPoint(UIBezierPath& path, CGPoint (&pts)[5], uint32_t& ctr, CGPoint p) {
    ++ctr;
    pts[ctr] = p;
    if (ctr != 4) return false;
    // The segment ends midway between its last control point and the next
    // point, so the next segment leaves in the same direction: no corners.
    pts[3] = {(pts[2].x + pts[4].x) * 0.5, (pts[2].y + pts[4].y) * 0.5};
    path.moveToPoint(pts[0]);
    path.addCurveToPoint(pts[3], pts[1], pts[2]);
    pts[0] = pts[3];
    pts[1] = pts[4];
    ctr = 1;
    return true;
}

}   // namespace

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

void DrawingView::setBrushColor(std::optional<UIColor> color) {
    color_ = color;
    // A live stroke shows in the new colour at once, as it would at its next segment.
    if (!path_->isEmpty()) setNeedsDisplay();
}

void DrawingView::setIncrementalImage(UIImagePtr image) {
    incrementalImage_ = std::move(image);
    prepared_.reset();
    preparedFrom_.reset();
    // Laid in at the next layout pass, before the view is drawn: an image
    // baked at once (a reset) needs it not.
    if (interactive_) setNeedsLayout();
}

void DrawingView::layoutSubviews() {
    UIView::layoutSubviews();
    prepareBitmap();
}

void DrawingView::prepareBitmap() {
    // Only an image that covers the bitmap exactly: drawn one pixel a pixel,
    // the bake's copy then reads as the image drawn scaled into the view.
    if (!interactive_ || !imageCoversBitmap() || incrementalImage_->scale() == mainScreenScale()) return;
    if (shownImage() != incrementalImage_) return;   // laid in already
    bool kept = false;
    CGContextRef c = bitmap_.beginDrawing(bounds().size, 0.0, incrementalImage_, kept, true);
    if (!c) return;
    drawImageInRect(c, incrementalImage_, {CGPointZero, incrementalImage_->size()});
    prepared_ = bitmap_.endDrawing(std::nullopt);
    if (!prepared_) return;
    preparedFrom_ = incrementalImage_;
    seedRendererSurface(prepared_->CGImage(), bitmap_.surface());
}

const UIImagePtr& DrawingView::shownImage() const {
    if (prepared_ && incrementalImage_ && preparedFrom_.lock() == incrementalImage_ && bitmap_.holds(prepared_) &&
        prepared_->size() == bounds().size)
        return prepared_;
    return incrementalImage_;
}

void DrawingView::drawRect(CGRect rect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (const UIImagePtr& image = shownImage()) drawImageInRect(c, image, rect);
    if (color_) color_->setStroke();
    path_->stroke();
}

// The baked bitmap lies one pixel a pixel once a stroke is baked; the mask
// the owner gave is drawn scaled.
bool DrawingView::drawsAlikeInRows(CGFloat scale) const {
    const UIImagePtr& image = shownImage();
    if (!image || !image->CGImage() || image->scale() != scale) return false;
    if (image->imageOrientation() != UIImageOrientationUp) return false;
    CGSize pixels = UIGraphicsImageContextPixelSize(bounds().size, scale);
    return static_cast<CGFloat>(image->CGImage()->width()) == pixels.width &&
           static_cast<CGFloat>(image->CGImage()->height()) == pixels.height;
}

void DrawingView::drawBitmap() {
    // The stroke goes into the kept bitmap in place; it starts over (black,
    // then white or the image at the origin at its own size, as a new opaque
    // context would) when the owner set an image of its own or the size changed.
    // A bitmap the owner's image was laid into already goes on from there.
    // (Handed over alone, so that its bytes are seen to be nobody else's.)
    bool kept = false;
    UIImagePtr prepared;
    if (prepared_ && shownImage() == prepared_) prepared = std::move(prepared_);
    prepared_.reset();
    preparedFrom_.reset();
    CGContextRef c =
        bitmap_.beginDrawing(bounds().size, 0.0, prepared ? prepared : incrementalImage_, kept, imageCoversBitmap());
    prepared.reset();
    if (!c) return;
    if (!kept) {
        if (!incrementalImage_) {
            CGContextSetRGBFillColor(c, 1, 1, 1, 1);
            CGContextFillRect(c, {CGPointZero, bounds().size});
        } else {
            drawImageInRect(c, incrementalImage_, {CGPointZero, incrementalImage_->size()});
        }
    }
    if (color_) color_->setStroke();
    path_->stroke();
    // Each element's own reach with the point it starts from: a stroke
    // across the bitmap and back covers far less than its bounding box.
    std::optional<std::vector<CGRect>> changed;
    if (kept) {
        changed.emplace();
        for (size_t i = 0; i < path_->elements().size(); ++i)
            if (CGRect r = reachOfElements(i == 0 ? 0 : i - 1, i + 1); r.size.width > 0) changed->push_back(r);
    }
    incrementalImage_ = bitmap_.endDrawing(changed);
    // The renderer draws the new bitmap from the kept surface rather than converting it.
    if (incrementalImage_) seedRendererSurface(incrementalImage_->CGImage(), bitmap_.surface());
}

bool DrawingView::imageCoversBitmap() const {
    // An opaque upright image whose edges fall on the bitmap's own (a reset to
    // the given mask): every pixel is drawn over whole, whatever was there.
    if (!incrementalImage_ || !incrementalImage_->CGImage() || incrementalImage_->CGImage()->hasAlpha() ||
        incrementalImage_->imageOrientation() != UIImageOrientationUp)
        return false;
    const CGFloat scale = mainScreenScale();
    const CGSize image = incrementalImage_->size(), bitmap = UIGraphicsImageContextPixelSize(bounds().size, scale);
    const double w = image.width * scale, h = image.height * scale;
    return w == std::floor(w) && h == std::floor(h) && w == bitmap.width && h == bitmap.height;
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
    size_t before = path_->elements().size();
    if (addSmoothedPoint(*path_, pts_, ctr_, location(touches))) setNeedsDisplayInRect(reachOfElements(before));
}

CGRect DrawingView::reachOfElements(size_t first, size_t end) const {
    // A segment lies inside the box of its end points and control points;
    // the brush widens it by half its width, antialiasing by a little more.
    const auto& e = path_->elements();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (size_t i = first; i < std::min(end, e.size()); ++i) {
        int n = e[i].kind == UIBezierPath::Element::Curve ? 3 : 1;
        for (int k = 0; k < n; ++k) {
            x0 = std::min(x0, e[i].points[k].x);
            y0 = std::min(y0, e[i].points[k].y);
            x1 = std::max(x1, e[i].points[k].x);
            y1 = std::max(y1, e[i].points[k].y);
        }
    }
    if (x0 > x1) return CGRectZero;
    double reach = path_->lineWidth() / 2 + 1;
    return CGRectMake(x0 - reach, y0 - reach, x1 - x0 + 2 * reach, y1 - y0 + 2 * reach);
}

UIBezierPath DrawingView::strokeEndingAt(CGPoint lift) const {
    UIBezierPath path = *path_;
    CGPoint pts[5];
    std::copy(std::begin(pts_), std::end(pts_), pts);
    uint32_t ctr = ctr_;
    // The finger may lift away from its last move; that place is a point of the stroke too.
    if (lift != pts[ctr]) addSmoothedPoint(path, pts, ctr, lift);
    if (ctr == 0) return path;
    // The points after the last segment would otherwise never be drawn and a
    // fast stroke would end short. The tail leaves in the direction the last
    // segment ended in (its first control point is on that line) and ends at
    // the last point.
    path.moveToPoint(pts[0]);
    if (ctr == 1)
        path.addLineToPoint(pts[1]);
    else if (ctr == 2)
        path.addCurveToPoint(pts[2], pts[1], pts[1]);
    else
        path.addCurveToPoint(pts[3], pts[1], pts[2]);
    return path;
}

void DrawingView::finishStroke() {
    wasChanged_ = true;
    drawBitmap();
    path_->removeAllPoints();
    ctr_ = 0;
    if (auto d = delegate_.lock()) d->NotifyAboutChanges();
}

void DrawingView::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    if (!interactive_) return;
    size_t drawn = path_->elements().size();
    *path_ = strokeEndingAt(location(touches));
    // Baked, the stroke shows as it did live, but for its tail.
    bool live = drawn > 0 && !needsDisplay();
    CGRect tail = reachOfElements(drawn);
    finishStroke();
    if (live && tail.size.width > 0)
        setNeedsDisplayInRect(tail);
    else
        setNeedsDisplay();
}

// A touch taken away (by a gesture of two fingers) went nowhere on purpose:
// only what was drawn already stays.
void DrawingView::touchesCancelled(const UITouchSet&, const UIEvent&) {
    if (!interactive_) return;
    finishStroke();
    setNeedsDisplay();
}
