// SPDX-License-Identifier: GPL-3.0-or-later
// Paths made apart from a context and added to one later, and the tangent
// arc that rounds a corner (arc to point), for paths and contexts alike.
// Arcs are kept as cubic Bézier pieces of at most a quarter turn.
#pragma once

#include "platform/graphics/context.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <optional>
#include <vector>

struct CGPathElement {
    enum Type { MoveToPoint, AddLineToPoint, AddCurveToPoint, CloseSubpath };
    Type type;
    CGPoint points[3];   // the end point last: one for a move or line, three for a curve
};

class CGPath {
public:
    const std::vector<CGPathElement>& elements() const { return elements_; }
    // The end of the last element; none for an empty path.
    std::optional<CGPoint> currentPoint() const { return current_; }

    void moveTo(CGPoint p);
    void lineTo(CGPoint p);
    void curveTo(CGPoint c1, CGPoint c2, CGPoint end);
    void close();

private:
    std::vector<CGPathElement> elements_;
    std::optional<CGPoint> current_;
    CGPoint subpathStart_;
};
using CGMutablePathRef = std::shared_ptr<CGPath>;
using CGPathRef = std::shared_ptr<const CGPath>;

CGMutablePathRef CGPathCreateMutable();
// Each point goes through the transform m first when one is given.
void CGPathMoveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddLineToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y);
// From the current point towards (x1, y1) and on to (x2, y2): a line to the
// first tangent point, then an arc of the radius tangent to both lines. A
// radius of 0 or three points on a line give a line to (x1, y1). Nothing
// without a current point.
void CGPathAddArcToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x1, CGFloat y1, CGFloat x2,
                         CGFloat y2, CGFloat radius);
void CGPathCloseSubpath(const CGMutablePathRef& path);
bool CGPathIsEmpty(const CGPathRef& path);
// The smallest rectangle holding every point of the path, control points included.
CGRect CGPathGetBoundingBox(const CGPathRef& path);

// The path appended to the context's current path.
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path);
void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
