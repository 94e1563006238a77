// SPDX-License-Identifier: GPL-3.0-or-later
// Points, sizes, rectangles and affine transforms in points, as the system's
// drawing code uses them. Plain values; the origin is the top left corner.
#pragma once

#include <cmath>

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0, y = 0;
    // Defaulted equality compares the fields exactly, with no tolerance.
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    CGFloat width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
};

// Every field starts at zero, so a default point, size or rectangle equals its Zero constant.
inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }

// The platform's rectangle functions work on the standardised rectangle
// (negative sizes flipped), so they hold for either sign.
inline CGRect CGRectStandardize(CGRect r) {
    // Example: origin x 10 with width -4 becomes origin x 6 with width 4, covering x from 6 to 10
    // either way.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}
inline CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
inline CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
inline CGFloat CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
inline CGFloat CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
inline CGFloat CGRectGetMidX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width / 2;
}
inline CGFloat CGRectGetMidY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height / 2;
}
// Only a zero width or height counts, read from the size as given: a negative size is not empty.
inline bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0; }
inline bool CGRectContainsPoint(CGRect r, CGPoint p) {
    r = CGRectStandardize(r);
    // Half-open: the minimum edges are inside and the maximum edges are not, so a point on the
    // right or bottom edge is outside.
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}
// The result is standardised as well as moved.
inline CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}
inline CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // An inset larger than half a side collapses the rectangle to CGRectZero, losing its position
    // too; a negative dx or dy grows it.
    if (r.size.width < 0 || r.size.height < 0) return CGRectZero;
    return r;
}
CGRect CGRectUnion(CGRect a, CGRect b);

// x' = a·x + c·y + tx, y' = b·x + d·y + ty
struct CGAffineTransform {
    // These defaults make a default-built transform the identity.
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const CGAffineTransform&) const = default;
};

inline constexpr CGAffineTransform CGAffineTransformIdentity{};

inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
// With y pointing down, a positive angle turns clockwise on screen: an angle of π/2 gives a = 0
// and b = 1, so (1, 0) goes to (0, 1).
inline CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    CGFloat c = std::cos(angle), s = std::sin(angle);
    return {c, s, -s, c, 0, 0};
}
// t1 then t2.
inline CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    // Product t1 × t2 for row vectors: translating by (10, 0) and then scaling by 2 gives tx =
    // 10·2 = 20.
    return {t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,           t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
// The platform's "transform by" functions apply the new operation first.
inline CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    // The translation is applied before t: with t a scale by 2, translating by (5, 0) sends the
    // origin to (10, 0).
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
inline CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
inline CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}
// Exact comparison: a rotation by 2π has a sine that rounds to a tiny non-zero value, so it does
// not count as the identity.
inline bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }
CGAffineTransform CGAffineTransformInvert(CGAffineTransform t);   // unchanged when not invertible
inline CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t);   // bounding box of the corners
