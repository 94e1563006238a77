// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

// Without a transform the point is returned as given; the move and line calls send their points
// through here.
CGPoint through(const CGAffineTransform* m, CGFloat x, CGFloat y) {
    return m ? CGPointApplyAffineTransform({x, y}, *m) : CGPoint{x, y};
}

// Adds the pieces of a tangent arc to a sink with lineTo and curveTo.
template <class Sink>
void addArcToPoint(Sink& sink, CGPoint p0, CGPoint p1, CGPoint p2, CGFloat radius) {
    // Both legs are taken from the corner p1, one back towards p0 and one on towards p2; cross is
    // their 2D cross product.
    CGFloat ax = p0.x - p1.x, ay = p0.y - p1.y, bx = p2.x - p1.x, by = p2.y - p1.y;
    CGFloat la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    CGFloat cross = ax * by - ay * bx;
    // The !(radius > 0) test also sends a NaN radius to the line. A zero-length leg goes there
    // too, as do legs whose angle has a sine below 1e-12, which means nearly straight or doubled
    // back.
    if (!(radius > 0) || la == 0 || lb == 0 || std::fabs(cross) < 1e-12 * la * lb) {
        sink.lineTo(p1);
        return;
    }
    // Both legs become unit vectors, so the dot product below is the cosine of the corner.
    ax /= la;
    ay /= la;
    bx /= lb;
    by /= lb;
    // The angle at the corner between the two lines.
    CGFloat corner = std::acos(std::clamp(ax * bx + ay * by, -1.0, 1.0));
    // This is the distance from the corner to each tangent point. For a right angle, tan(π/4) is
    // 1, so reach equals radius and toCentre is radius·√2.
    CGFloat reach = radius / std::tan(corner / 2);
    CGPoint t1{p1.x + ax * reach, p1.y + ay * reach};
    CGPoint t2{p1.x + bx * reach, p1.y + by * reach};
    // The sum of the unit legs points along the bisector. The collinear test above keeps it from
    // being zero.
    CGFloat hx = ax + bx, hy = ay + by, lh = std::hypot(hx, hy);
    CGFloat toCentre = radius / std::sin(corner / 2);
    CGPoint centre{p1.x + hx / lh * toCentre, p1.y + hy / lh * toCentre};
    sink.lineTo(t1);
    // The arc runs around the centre from t1 to t2.
    CGFloat start = std::atan2(t1.y - centre.y, t1.x - centre.x);
    CGFloat sweep = std::atan2(t2.y - centre.y, t2.x - centre.x) - start;
    // The arc always takes the short way round, less than half a turn.
    if (sweep > M_PI) sweep -= 2 * M_PI;
    if (sweep < -M_PI) sweep += 2 * M_PI;
    // One piece is used per quarter turn or less. The -1e-9 keeps a sweep of exactly π/2, as at a
    // right-angled corner, to one piece.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    CGFloat step = sweep / pieces;
    // Control points a distance of 4/3·tan(step/4)·r along the tangents.
    CGFloat k = 4.0 / 3.0 * std::tan(step / 4) * radius;
    for (int i = 0; i < pieces; ++i) {
        CGFloat a0 = start + step * i, a1 = a0 + step;
        CGPoint e0{centre.x + radius * std::cos(a0), centre.y + radius * std::sin(a0)};
        CGPoint e1{centre.x + radius * std::cos(a1), centre.y + radius * std::sin(a1)};
        // The last piece ends exactly at t2, so rounding in cos and sin leaves no gap.
        if (i == pieces - 1) e1 = t2;
        // The tangent at angle a is (-sin a, cos a). When the sweep is negative, k is negative
        // too, which turns the control points the right way.
        CGPoint c1{e0.x - k * std::sin(a0), e0.y + k * std::cos(a0)};
        CGPoint c2{e1.x + k * std::sin(a1), e1.y - k * std::cos(a1)};
        sink.curveTo(c1, c2, e1);
    }
}

// The arc is worked out in the caller's space, and each point is mapped into the path's space
// here.
struct PathSink {
    CGPath& path;
    const CGAffineTransform* m;
    void lineTo(CGPoint p) { path.lineTo(m ? CGPointApplyAffineTransform(p, *m) : p); }
    void curveTo(CGPoint a, CGPoint b, CGPoint e) {
        if (m) {
            a = CGPointApplyAffineTransform(a, *m);
            b = CGPointApplyAffineTransform(b, *m);
            e = CGPointApplyAffineTransform(e, *m);
        }
        path.curveTo(a, b, e);
    }
};

// No transform is applied here; cairo applies the context's own matrix to these user-space points.
struct CairoSink {
    cairo_t* cr;
    void lineTo(CGPoint p) { cairo_line_to(cr, p.x, p.y); }
    void curveTo(CGPoint a, CGPoint b, CGPoint e) { cairo_curve_to(cr, a.x, a.y, b.x, b.y, e.x, e.y); }
};

}   // namespace

// The subpath's start is kept so that close can return to it.
void CGPath::moveTo(CGPoint p) {
    elements_.push_back({CGPathElement::MoveToPoint, {p}});
    current_ = subpathStart_ = p;
}

void CGPath::lineTo(CGPoint p) {
    // A line without a start begins where it is, as the platform's paths do.
    if (!current_) return moveTo(p);
    elements_.push_back({CGPathElement::AddLineToPoint, {p}});
    current_ = p;
}

void CGPath::curveTo(CGPoint c1, CGPoint c2, CGPoint end) {
    // A curve without a start begins at its first control point.
    if (!current_) moveTo(c1);
    elements_.push_back({CGPathElement::AddCurveToPoint, {c1, c2, end}});
    current_ = end;
}

void CGPath::close() {
    // After a close, the current point is the subpath's start again.
    if (!current_) return;
    elements_.push_back({CGPathElement::CloseSubpath, {}});
    current_ = subpathStart_;
}

CGMutablePathRef CGPathCreateMutable() { return std::make_shared<CGPath>(); }

void CGPathMoveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (path) path->moveTo(through(m, x, y));
}

void CGPathAddLineToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (path) path->lineTo(through(m, x, y));
}

void CGPathAddArcToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x1, CGFloat y1, CGFloat x2,
                         CGFloat y2, CGFloat radius) {
    if (!path || !path->currentPoint()) return;
    // The geometry is worked out before the transform, in the caller's space.
    CGPoint p0 = *path->currentPoint();
    // The path stores points already transformed, so the current point is mapped back through the
    // inverse before the geometry is done.
    if (m) p0 = CGPointApplyAffineTransform(p0, CGAffineTransformInvert(*m));
    PathSink sink{*path, m};
    addArcToPoint(sink, p0, {x1, y1}, {x2, y2}, radius);
}

void CGPathCloseSubpath(const CGMutablePathRef& path) {
    if (path) path->close();
}

bool CGPathIsEmpty(const CGPathRef& path) { return !path || path->elements().empty(); }

CGRect CGPathGetBoundingBox(const CGPathRef& path) {
    if (CGPathIsEmpty(path)) return CGRectZero;
    // The box is never left infinite. A non-empty path always starts with a move, line or curve,
    // because close adds nothing until one of those has set a current point.
    CGFloat x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const CGPathElement& e : path->elements()) {
        // The number of points this element carries.
        int n = e.type == CGPathElement::AddCurveToPoint ? 3 : e.type == CGPathElement::CloseSubpath ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, e.points[i].x);
            x1 = std::max(x1, e.points[i].x);
            y0 = std::min(y0, e.points[i].y);
            y1 = std::max(y1, e.points[i].y);
        }
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// The points go to cairo as stored, so the context's current transform applies on top of them.
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path) {
    cairo_t* cr = CGContextGetCairo(c);
    if (!cr || !path) return;
    for (const CGPathElement& e : path->elements()) {
        const CGPoint* p = e.points;
        switch (e.type) {
        case CGPathElement::MoveToPoint: cairo_move_to(cr, p[0].x, p[0].y); break;
        case CGPathElement::AddLineToPoint: cairo_line_to(cr, p[0].x, p[0].y); break;
        case CGPathElement::AddCurveToPoint: cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
        case CGPathElement::CloseSubpath: cairo_close_path(cr); break;
        }
    }
}

void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    cairo_t* cr = CGContextGetCairo(c);
    // cairo's current point is in user space, so the arc is built in the same space as x1, y1, x2
    // and y2.
    if (!cr || !cairo_has_current_point(cr)) return;
    CGPoint p0;
    cairo_get_current_point(cr, &p0.x, &p0.y);
    CairoSink sink{cr};
    addArcToPoint(sink, p0, {x1, y1}, {x2, y2}, radius);
}
