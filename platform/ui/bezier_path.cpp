// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/bezier_path.h"

#include "platform/graphics/curve_path.h"
#include "platform/graphics/image_context.h"

#include <cairo.h>

// The move's point sits in points[0], like every element's end point; the two control slots stay
// zero.
void UIBezierPath::moveToPoint(CGPoint p) { elements_.push_back({Element::Move, {p, {}, {}}}); }

void UIBezierPath::addLineToPoint(CGPoint p) {
    // A segment without a current point starts where it ends.
    if (elements_.empty()) moveToPoint(p);
    elements_.push_back({Element::Line, {p, {}, {}}});
}

void UIBezierPath::addCurveToPoint(CGPoint end, CGPoint cp1, CGPoint cp2) {
    // With no current point, a curve starts at its first control point. Afterwards currentPoint is
    // the curve's end.
    if (elements_.empty()) moveToPoint(cp1);
    elements_.push_back({Element::Curve, {end, cp1, cp2}});
}

// Scans backwards past Close elements, whose points are never set. After a close, the current
// point is the last real end point: move (0,0), line (5,0), close gives (5,0).
CGPoint UIBezierPath::currentPoint() const {
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
        if (it->kind != Element::Close) return it->points[0];
    return CGPointZero;
}

// Beginning a new path keeps segments from earlier drawing in the context from being stroked or
// filled again. Curves are handed over as cp1, cp2, end, reordered from the element's end-first
// storage.
void UIBezierPath::addTo(const CGContextRef& c) const {
    CGContextBeginPath(c);
    for (const Element& e : elements_) {
        switch (e.kind) {
        case Element::Move: CGContextMoveToPoint(c, e.points[0].x, e.points[0].y); break;
        case Element::Line: CGContextAddLineToPoint(c, e.points[0].x, e.points[0].y); break;
        case Element::Curve:
            CGContextAddCurveToPoint(c, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y, e.points[0].x,
                                     e.points[0].y);
            break;
        case Element::Close: CGContextClosePath(c); break;
        }
    }
}

void UIBezierPath::stroke() const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c || elements_.empty()) return;
    // The context's width, cap and join are read through cairo before the path's own are set.
    // Restoring them after the stroke keeps the path's style from leaking into later drawing.
    cairo_t* cr = CGContextGetCairo(c);
    double width = cairo_get_line_width(cr);
    cairo_line_cap_t cap = cairo_get_line_cap(cr);
    cairo_line_join_t join = cairo_get_line_join(cr);
    CGContextSetLineWidth(c, lineWidth_);
    CGContextSetLineCap(c, cap_);
    CGContextSetLineJoin(c, join_);
    addTo(c);
    CGContextStrokePath(c);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, cap);
    cairo_set_line_join(cr, join);
}

// Filling uses the context's fill settings only; the path's line style plays no part here.
void UIBezierPath::fill() const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c || elements_.empty()) return;
    addTo(c);
    CGContextFillPath(c);
}
