// SPDX-License-Identifier: GPL-3.0-or-later
// The brush view: the smoothing of a stroke, baking at the screen's scale,
// the changed flag and the delegate, cancelled and ignored touches.
#include "app/drawing_view.h"

#include "acquisition/test_images.h"
#include "platform/testing/headless_host.h"
#include "platform/ui/view_controller.h"
#include "stroke_geometry.h"

#include <gtest/gtest.h>

namespace {

// Counts the delegate's change notifications, so a test can check how many times strokes reported
// a change.
struct Counter : drawingViewDelegate {
    int calls = 0;
    void NotifyAboutChanges() override { ++calls; }
};

// The fixture places a 300 by 200 point drawing view at the origin of a root controller on a 375
// by 667 host at scale 2. Each point of the view is two bitmap pixels, and the counter is the
// view's delegate.
struct Brush : ::testing::Test {
    std::unique_ptr<HeadlessHost> host;
    DrawingViewPtr view;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();

    void SetUp() override {
        // The scale of 2.0 is what the tap test later expects the baked bitmap to carry: 600 by
        // 400 pixels for the 300 by 200 point view.
        host = std::make_unique<HeadlessHost>(CGSize{375, 667}, 2.0);
        auto controller = std::make_shared<UIViewController>();
        host->showRootViewController(controller);
        view = std::make_shared<DrawingView>(CGRectMake(0, 0, 300, 200));
        view->setDelegate(counter);
        controller->view()->addSubview(view);
        // Layout runs before any touch, so the view's frame is in place when the host hit-tests
        // the touch points.
        host->layout();
    }

    // A stroke by one finger: down at the first point, a move to each of the others.
    void strokeWithoutLifting(const std::vector<CGPoint>& points) {
        // Only finger 1 is used, and the stroke is left open with no touchUp. A test can then
        // inspect the live path or call strokeEndingAt before lifting.
        host->touchDown(1, points[0]);
        for (size_t i = 1; i < points.size(); ++i) host->touchMove(1, points[i]);
    }
};

// Returns a zigzag of points 20 apart in x starting at 20, with y at 90 for even i and 110 for odd
// i. For example, n = 3 gives (20,90), (40,110), (60,90), and n = 11 ends at x 220, inside the
// 300-wide view.
std::vector<CGPoint> pointsAlong(int n) {
    std::vector<CGPoint> p;
    for (int i = 0; i < n; ++i) p.push_back({20.0 + 20 * i, 100.0 + (i % 2 ? 10 : -10)});
    return p;
}

// A fresh view has no bitmap and no brush colour until something sets or bakes them.
TEST_F(Brush, ConstructionDefaults) {
    EXPECT_FALSE(view->wasChanged());
    EXPECT_TRUE(view->interactive());
    EXPECT_FALSE(view->isMultipleTouchEnabled());
    EXPECT_EQ(view->path().lineWidth(), 20.0);
    EXPECT_EQ(view->path().lineCapStyle(), kCGLineCapRound);
    EXPECT_TRUE(view->path().isEmpty());
    EXPECT_FALSE(view->incrementalImage());
    EXPECT_FALSE(view->brushColor());
    EXPECT_EQ(view->backgroundColor(), UIColor::whiteColor());
}

// The table shows that a curve appears at the fourth move and then at every third move after it: 4
// moves give 1 curve, 7 give 2 and 10 give 3, while 1 to 3 moves give none.
TEST_F(Brush, SegmentsComeEveryThirdMoveThroughMidpoints) {
    struct Case {
        const char* name;
        int moves;
        size_t curves;
    };
    const Case kCases[] = {
        {"one move", 1, 0},
        {"three moves", 3, 0},
        {"fourth move adds the first curve", 4, 1},
        {"six moves", 6, 1},
        {"seventh move adds the second", 7, 2},
        {"ten moves", 10, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The case needs moves + 1 points, because the first point is the touch-down and each of
        // the rest is a move.
        std::vector<CGPoint> p = pointsAlong(c.moves + 1);
        strokeWithoutLifting(p);
        size_t curves = 0;
        // Only Curve elements are counted; the comparison adds 0 or 1.
        for (auto& e : view->path().elements()) curves += e.kind == UIBezierPath::Element::Curve;
        EXPECT_EQ(curves, c.curves);
        if (c.curves >= 1) {
            // Each curve is a sub-path of its own: a move, then the curve.
            const auto& e = view->path().elements();
            ASSERT_GE(e.size(), 2u);
            EXPECT_EQ(e[0].kind, UIBezierPath::Element::Move);
            EXPECT_EQ(e[0].points[0], p[0]);
            EXPECT_EQ(e[1].kind, UIBezierPath::Element::Curve);
            // The test reads points[0] as the curve's end and points[1], points[2] as its control
            // points. With pointsAlong, p[2] = (60,90) and p[4] = (100,90), so the end is (80,90).
            CGPoint mid{(p[2].x + p[4].x) * 0.5, (p[2].y + p[4].y) * 0.5};
            EXPECT_EQ(e[1].points[0], mid) << "ends midway between the second and fourth move";
            EXPECT_EQ(e[1].points[1], p[1]);
            EXPECT_EQ(e[1].points[2], p[2]);
            // The second sub-path is e[2], a move, then e[3], its curve. It starts where the first
            // curve ended, has p[4] and p[5] as controls, and ends midway between p[5] (120,110)
            // and p[7] (160,110), at (140,110).
            if (c.curves >= 2) {
                EXPECT_EQ(e[2].points[0], mid) << "the next starts where the last ended";
                EXPECT_EQ(e[3].points[1], p[4]);
                EXPECT_EQ(e[3].points[2], p[5]);
                EXPECT_EQ(e[3].points[0], (CGPoint{(p[5].x + p[7].x) * 0.5, (p[5].y + p[7].y) * 0.5}));
            }
        }
        // Every curve ends at a midpoint, so the latest touch point is always left beyond the last
        // segment.
        for (auto& e : view->path().elements()) {
            if (e.kind != UIBezierPath::Element::Curve) continue;
            EXPECT_NE(e.points[0], p.back()) << "the last point is never on it";
        }
        // The view is not rebuilt between cases; only the live path is emptied by the lift, so
        // each case starts a new stroke.
        host->touchUp(1, p.back());
        EXPECT_TRUE(view->path().isEmpty()) << "emptied when the finger lifts";
    }
}

// Fast strokes came short of the lift by the points after the last segment.
TEST_F(Brush, StrokeEndsWhereTheFingerLifts) {
    // The cases vary how many points trail the last full curve when the finger lifts. With 7 moves
    // none trail the second curve, with 8 one does and with 9 two do. The liftAway case lifts at
    // (280,150), far from the last move, and with 2 moves there is no curve at all.
    struct Case {
        const char* name;
        int moves;
        bool liftAway;
    };
    const Case kCases[] = {
        {"no point after the last segment", 7, false},
        {"one point after it", 8, false},
        {"two points after it", 9, false},
        {"lifted away from the last move", 8, true},
        {"too few moves for a segment", 2, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a fresh black bitmap, so red at the lift point can only come from
        // this case's stroke.
        view->setIncrementalImage(solidImage(300, 200, kBlack));
        view->setBrushColor(UIColor::redColor());
        view->setBrushSize(10);
        std::vector<CGPoint> p;
        // The points are 25 apart in x from 20, with y alternating 60 and 68; with 9 moves the
        // last point is at x 245, inside the view.
        for (int i = 0; i <= c.moves; ++i) p.push_back({20.0 + 25 * i, 60.0 + (i % 2) * 8});
        strokeWithoutLifting(p);
        CGPoint lift = c.liftAway ? CGPoint{280, 150} : p.back();
        // strokeEndingAt returns the path that would be baked for a lift at the given point, so
        // its current point must be that lift point.
        UIBezierPath baked = view->strokeEndingAt(lift);
        ASSERT_FALSE(baked.isEmpty());
        EXPECT_EQ(baked.currentPoint(), lift);
        host->touchUp(1, lift);
        EXPECT_TRUE(view->path().isEmpty());
        // Bitmap pixels are points times the scale of 2; for example, the lift at (280,150) is
        // pixel (560,300).
        EXPECT_EQ(pixelAt(view->incrementalImage(), static_cast<size_t>(2 * lift.x), static_cast<size_t>(2 * lift.y)),
                  kRed);
        // The tail leaves the last segment without a corner: its first control
        // point lies on the line through the segment's end and last control point.
        const auto& e = baked.elements();
        // The loop steps over move/segment pairs from index 2. e[i-1] is the previous curve, whose
        // end and second control point are read, and e[i+1] is the next segment, which is either a
        // curve or a line.
        for (size_t i = 2; i + 1 < e.size(); i += 2) {
            if (e[i + 1].kind != UIBezierPath::Element::Curve && e[i + 1].kind != UIBezierPath::Element::Line) continue;
            CGPoint end = e[i - 1].points[0], control = e[i - 1].points[2];
            CGPoint next = e[i + 1].kind == UIBezierPath::Element::Curve ? e[i + 1].points[1] : e[i + 1].points[0];
            // This is the cross product of (end − control) and (next − end). It is zero only when
            // the three points are collinear, that is, when the tangent carries straight across
            // the join.
            double cross = (end.x - control.x) * (next.y - end.y) - (end.y - control.y) * (next.x - end.x);
            EXPECT_NEAR(cross, 0, 1e-9) << "element " << i + 1;
        }
    }
}

// A tap with no colour set and no bitmap bakes a new bitmap at the view's size and the screen's
// scale of 2. The tap is one stroke, so the delegate hears of it exactly once.
TEST_F(Brush, TapBakesWhiteAtScreenScaleAndTellsTheDelegate) {
    host->tap({150, 100});
    ASSERT_TRUE(view->incrementalImage());
    EXPECT_EQ(view->incrementalImage()->size(), (CGSize{300, 200}));
    EXPECT_EQ(view->incrementalImage()->scale(), 2.0);
    EXPECT_EQ(pixelWidth(view->incrementalImage()), 600u);
    EXPECT_EQ(pixelHeight(view->incrementalImage()), 400u);
    // Nine pixels are sampled: the edges, the centre under the tap at (300,200), and the far
    // corner (599,399). All of them must be white.
    for (size_t y : {0u, 200u, 399u})
        for (size_t x : {0u, 300u, 599u}) EXPECT_EQ(pixelAt(view->incrementalImage(), x, y), kWhite);
    EXPECT_TRUE(view->wasChanged());
    EXPECT_EQ(counter->calls, 1);
}

// Every pixel well inside the brush is the brush's colour, every pixel well
// outside is the bitmap as it was.
void expectStrokeExactlyUnderBrush(const UIImagePtr& baked, const std::vector<std::vector<CGPoint>>& runs, double width,
                                   Rgba brush, Rgba ground) {
    ASSERT_TRUE(baked);
    double scale = baked->scale();
    size_t inside = 0, outside = 0;
    for (size_t y = 0; y < pixelHeight(baked); ++y)
        for (size_t x = 0; x < pixelWidth(baked); ++x) {
            // The centre of each pixel is converted to points; at scale 2, pixel 0 becomes 0.25
            // points.
            double d = distanceToRuns(runs, {(x + 0.5) / scale, (y + 0.5) / scale});
            Rgba px = pixelAt(baked, x, y);
            // A band of 0.75 points on either side of the brush edge is left unchecked. For width
            // 30, pixels nearer than 14.25 points must be the brush colour and pixels farther than
            // 15.75 points must be the ground colour.
            if (d < width / 2 - 0.75) {
                ++inside;
                // The check stops at the first wrong pixel, so a bad bake gives one failure rather
                // than thousands.
                if (px != brush) {
                    ADD_FAILURE() << "inside at " << x << "," << y;
                    return;
                }
            } else if (d > width / 2 + 0.75) {
                ++outside;
                if (px != ground) {
                    ADD_FAILURE() << "outside at " << x << "," << y;
                    return;
                }
            }
        }
    // Both counts must exceed 1000, which shows the check covered enough pixels on each side to
    // mean something.
    EXPECT_GT(inside, 1000u);
    EXPECT_GT(outside, 1000u);
}

TEST_F(Brush, StrokeChangesExactlyThePixelsUnderTheBrush) {
    view->setIncrementalImage(solidImage(300, 200, kBlack));
    view->setBrushColor(UIColor::redColor());
    view->setBrushSize(30);
    // 11 points give 10 moves, which make 3 curves plus a tail. The expected shape is sampled from
    // strokeEndingAt before the lift, so it includes that tail.
    std::vector<CGPoint> p = pointsAlong(11);
    strokeWithoutLifting(p);
    auto runs = sampledPath(view->strokeEndingAt(p.back()));
    host->touchUp(1, p.back());
    expectStrokeExactlyUnderBrush(view->incrementalImage(), runs, 30, kRed, kBlack);
}

// Both strokes are drawn on a white bitmap with no brush colour. The first runs at width 10 along
// y 40; the second starts at width 10 and is widened to 40 while the finger is still down.
TEST_F(Brush, WidthChangeRedrawsTheLiveStrokeOnlyAndNilColourIsBlack) {
    view->setIncrementalImage(solidImage(300, 200, kWhite));
    view->setBrushSize(10);
    std::vector<CGPoint> first{{20, 40}, {60, 40}, {100, 40}, {140, 40}, {180, 40}, {220, 40}};
    strokeWithoutLifting(first);
    auto firstRuns = sampledPath(view->strokeEndingAt(first.back()));
    host->touchUp(1, first.back());

    std::vector<CGPoint> second{{20, 150}, {60, 150}, {100, 150}, {140, 150}, {180, 150}};
    strokeWithoutLifting(second);
    // The new size reaches the live path only; the already baked first stroke is still checked at
    // half width 5.
    view->setBrushSize(40);
    EXPECT_EQ(view->path().lineWidth(), 40.0);
    auto secondRuns = sampledPath(view->strokeEndingAt(second.back()));
    host->touchUp(1, second.back());

    // Each stroke checked on its own half of the bitmap.
    UIImagePtr baked = view->incrementalImage();
    // Every third pixel is checked. Points above y 95 belong to the first stroke (y 40, half width
    // 5) and the rest to the second (y 150, half width 20). The two can never overlap, since 45 <
    // 95 < 130.
    for (size_t y = 0; y < 400; y += 3)
        for (size_t x = 0; x < 600; x += 3) {
            CGPoint pt{(x + 0.5) / 2, (y + 0.5) / 2};
            bool top = pt.y < 95;
            double d = distanceToRuns(top ? firstRuns : secondRuns, pt);
            double half = top ? 5 : 20;
            Rgba px = pixelAt(baked, x, y);
            if (d < half - 0.75) {
                // Black pixels under both strokes show that a nil brush colour paints black.
                ASSERT_EQ(px, kBlack) << x << "," << y;
            } else if (d > half + 0.75) {
                ASSERT_EQ(px, kWhite) << x << "," << y;
            }
        }
}

// Cancelled, the stroke keeps what was drawn and gets no tail: two fingers
// that start a pan took the touch away, it went nowhere on purpose.
TEST_F(Brush, CancelledSequenceBakesWithoutTheTail) {
    view->setBrushColor(UIColor::redColor());
    // 8 points give 7 moves, which make two curves and leave the last point after the second
    // curve.
    std::vector<CGPoint> p = pointsAlong(8);
    strokeWithoutLifting(p);
    // The live path is copied before the cancel, so it holds only the finished curves, with no
    // tail.
    auto runs = sampledPath(view->path());
    host->window()->touchesCancelledAll();
    EXPECT_TRUE(view->path().isEmpty());
    EXPECT_TRUE(view->wasChanged());
    EXPECT_EQ(counter->calls, 1);
    ASSERT_TRUE(view->incrementalImage());
    // Pixel (120,200) is point (60,100), which lies on the part of the stroke that was already
    // drawn.
    EXPECT_EQ(pixelAt(view->incrementalImage(), 2 * 60, 2 * 100), kRed);
    CGPoint last = p.back();
    // The last point (160,110) is 20 points from the second curve's end at (140,110), beyond the
    // default 10-point half width. A white pixel there therefore shows that no tail was baked.
    ASSERT_GT(distanceToRuns(runs, last), 15);
    EXPECT_EQ(pixelAt(view->incrementalImage(), static_cast<size_t>(2 * last.x), static_cast<size_t>(2 * last.y)),
              kWhite);
}

// With interaction off, neither the tap nor the drag across the view bakes anything, sets the
// changed flag or calls the delegate.
TEST_F(Brush, NonInteractiveViewIgnoresEveryTouch) {
    view->setInteractive(false);
    host->tap({150, 100});
    host->drag({20, 20}, {280, 180});
    EXPECT_FALSE(view->wasChanged());
    EXPECT_EQ(counter->calls, 0);
    EXPECT_FALSE(view->incrementalImage());
}

// Multiple touch is off by default, so only finger 1 reaches the view. Finger 2's moves draw
// nothing, and finger 1's lift with no moves still ends a stroke and notifies the delegate once.
TEST_F(Brush, ASecondFingerDoesNotReachTheView) {
    view->setBrushColor(UIColor::redColor());
    host->touchDown(1, {20, 100});
    host->touchDown(2, {200, 30});
    for (int i = 1; i <= 4; ++i) host->touchMove(2, {200.0 + 10 * i, 30});
    EXPECT_TRUE(view->path().isEmpty()) << "only the first finger draws";
    host->touchUp(2, {240, 30});
    EXPECT_EQ(counter->calls, 0) << "the second finger's lift is no stroke's end";
    host->touchUp(1, {20, 100});
    EXPECT_EQ(counter->calls, 1);
}

}   // namespace
