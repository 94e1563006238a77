// SPDX-License-Identifier: GPL-3.0-or-later
// A path of lines and cubic curves with its own line width, caps and joins,
// stroked or filled into the current drawing context.
#pragma once

#include "platform/graphics/context.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <vector>

class UIBezierPath {
public:
    static std::shared_ptr<UIBezierPath> bezierPath() { return std::make_shared<UIBezierPath>(); }

    // Each move starts a sub-path of its own.
    void moveToPoint(CGPoint p);
    void addLineToPoint(CGPoint p);
    void addCurveToPoint(CGPoint end, CGPoint controlPoint1, CGPoint controlPoint2);
    void removeAllPoints() { elements_.clear(); }
    bool isEmpty() const { return elements_.empty(); }
    // The last point added; zero for an empty path.
    CGPoint currentPoint() const;

    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat w) { lineWidth_ = w; }
    CGLineCap lineCapStyle() const { return cap_; }
    void setLineCapStyle(CGLineCap cap) { cap_ = cap; }
    void setLineJoinStyle(CGLineJoin join) { join_ = join; }

    // Into the current context with its stroke (or fill) colour; the path's own
    // width, caps and joins apply, the context's are restored afterwards.
    void stroke() const;
    void fill() const;

    struct Element {
        enum Kind { Move, Line, Curve, Close } kind;
        CGPoint points[3];   // the end point first, then the control points of a curve
    };
    const std::vector<Element>& elements() const { return elements_; }

private:
    void addTo(const CGContextRef& c) const;
    std::vector<Element> elements_;
    CGFloat lineWidth_ = 1;
    CGLineCap cap_ = kCGLineCapButt;
    CGLineJoin join_ = kCGLineJoinMiter;
};
using UIBezierPathPtr = std::shared_ptr<UIBezierPath>;
