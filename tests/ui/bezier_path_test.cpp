// SPDX-License-Identifier: GPL-3.0-or-later
// Paths of lines and cubic curves stroked over cairo: the curve's shape, the
// path's own width, round caps and joins, and the context left as it was.
#include "platform/graphics/curve_path.h"
#include "platform/graphics/image_context.h"
#include "platform/ui/bezier_path.h"
#include "platform/ui/color.h"

#include <gtest/gtest.h>

#include <cairo.h>

namespace {

// A white 100 × 100 context at one pixel a point; the stroke drawn into it in black.
UIImagePtr strokeOnWhite(const std::function<void()>& draw) {
    // The context is opaque at scale 1, so a point is a pixel and the pixel coordinates below are
    // point coordinates.
    UIGraphicsBeginImageContextWithOptions({100, 100}, true, 1.0);
    CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 100, 100));
    UIColor::blackColor().setStroke();
    draw();
    UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Reads the first byte of the 4-byte pixel at column x of row y; on a white ground, 0 means black
// ink and 255 means untouched.
uint8_t red(const UIImagePtr& image, size_t x, size_t y) { return image->CGImage()->row(y)[x * 4]; }

}   // namespace

TEST(BezierPath, CurveFollowsItsControlPoints) {
    // Control points above the chord pull the curve up: at t = ½ it stands at
    // y = 80 − ¾·60 = 35.
    auto path = UIBezierPath::bezierPath();
    // The end point comes first and the two control points after it: P0 (10,80), P1 (10,20), P2
    // (90,20), P3 (90,80). At t = ½, x = (10 + 30 + 270 + 90) / 8 = 50, so column 50 is where the
    // curve's top is sampled.
    path->moveToPoint({10, 80});
    path->addCurveToPoint({90, 80}, {10, 20}, {90, 20});
    path->setLineWidth(4);
    UIImagePtr image = strokeOnWhite([&] { path->stroke(); });
    // The test allows a value below 40 rather than exactly 0 because of antialiasing at the stroke
    // edge.
    EXPECT_LT(red(image, 50, 35), 40);
    EXPECT_EQ(red(image, 50, 80), 255) << "not the straight chord";
    // y = 45 is 10 below the curve, outside the half-width of 2 of this 4-wide stroke.
    EXPECT_EQ(red(image, 50, 45), 255);
    // After the curve, the path's current point is the curve's end point.
    EXPECT_EQ(path->currentPoint(), (CGPoint{90, 80}));
}

TEST(BezierPath, RoundCapsReachHalfTheWidthBeyondTheEnds) {
    struct Case {
        const char* name;
        CGLineCap cap;
        bool beyondEnd;
    };
    const Case kCases[] = {{"butt stops at the end", kCGLineCapButt, false},
                           {"round passes it", kCGLineCapRound, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto path = UIBezierPath::bezierPath();
        path->moveToPoint({30, 50});
        path->addLineToPoint({70, 50});
        // With width 20 the half-width is 10, so a round cap reaches x = 80 past the end at x =
        // 70.
        path->setLineWidth(20);
        path->setLineCapStyle(c.cap);
        UIImagePtr image = strokeOnWhite([&] { path->stroke(); });
        EXPECT_EQ(red(image, 50, 50), 0);
        // x = 76 is 6 past the end: inside the round cap, outside the butt cap.
        EXPECT_EQ(red(image, 76, 50) == 0, c.beyondEnd);
        // Point (75,44) is √(5² + 6²) ≈ 7.8 from the end (70,50), inside the cap's radius of 10.
        EXPECT_EQ(red(image, 75, 44), c.beyondEnd ? 0 : 255) << "round: 7.8 from the end";
        // Point (78,42) is √(8² + 8²) ≈ 11.3 from the end, outside a round cap but inside the 10 ×
        // 10 square a square cap would add.
        EXPECT_EQ(red(image, 78, 42), 255) << "rounded, not square: 11.3 from the end";
    }
}

TEST(BezierPath, StrokeUsesItsOwnWidthAndLeavesTheContextAlone) {
    UIGraphicsBeginImageContextWithOptions({10, 10}, true, 1.0);
    CGContextRef c = UIGraphicsGetCurrentContext();
    // The context's own width of 3 is set first, so the test can see whether the path's width of 7
    // leaks into it.
    CGContextSetLineWidth(c, 3);
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint({1, 1});
    path->addLineToPoint({9, 9});
    path->setLineWidth(7);
    path->setLineJoinStyle(kCGLineJoinRound);
    path->stroke();
    // After the stroke, the context's width and its default miter join are back, not the path's 7
    // and round join.
    EXPECT_EQ(cairo_get_line_width(CGContextGetCairo(c)), 3);
    EXPECT_EQ(cairo_get_line_join(CGContextGetCairo(c)), CAIRO_LINE_JOIN_MITER);
    UIGraphicsEndImageContext();

    // By now the image context has ended, so there is no current context.
    path->removeAllPoints();
    EXPECT_TRUE(path->isEmpty());
    path->stroke();   // no context and no points: nothing happens
}

TEST(BezierPath, ContextCurveWithoutAStartBeginsAtTheFirstControlPoint) {
    UIGraphicsBeginImageContextWithOptions({100, 100}, true, 1.0);
    CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextBeginPath(c);
    // The path has no move-to, so the curve (cp1 (10,10), cp2 (50,10), end (90,10)) is expected to
    // start at its first control point.
    CGContextAddCurveToPoint(c, 10, 10, 50, 10, 90, 10);
    double x = 0, y = 0;
    cairo_get_current_point(CGContextGetCairo(c), &x, &y);
    // Whatever the start, cairo's current point ends at the curve's end.
    EXPECT_EQ(x, 90);
    EXPECT_EQ(y, 10);
    // This context is never filled, so untouched pixels read 0; white ink reads 255, the reverse
    // of strokeOnWhite.
    CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
    CGContextSetLineWidth(c, 4);
    CGContextStrokePath(c);
    UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // x = 12 lies on the segment from 10 to 90.
    EXPECT_EQ(red(image, 12, 10), 255);
    // x = 5 is 5 before the start, beyond the stroke's half-width of 2.
    EXPECT_EQ(red(image, 5, 10), 0) << "nothing before the first control point";
}
