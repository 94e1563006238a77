// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/headless_host.h"
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Each test gets a headless host whose key window holds a 100 × 50 view at the origin, so the
// view's centre starts at (50, 25).
struct Animations : ::testing::Test {
    HeadlessHost host;
    std::shared_ptr<UIView> view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 50));
    void SetUp() override {
        host.window()->addSubview(view);
        host.window()->makeKeyAndVisible();
    }
};

}   // namespace

TEST_F(Animations, ModelTakesTheFinalValueAndTheRendererSeesThePath) {
    std::optional<bool> finished;
    // The block sets the model value at once, while the layer animates from the old value to the
    // new one.
    UIView::animateWithDuration(
        1.0, 0, UIViewAnimationOptionCurveLinear,
        [&] {
            view->setCenter({250, 25});
        },
        [&](bool f) { finished = f; });
    EXPECT_EQ(view->center(), CGPointMake(250, 25));
    // No time has passed yet, so the presentation still shows the starting centre x = 50.
    EXPECT_EQ(view->presentationCenter(), CGPointMake(50, 25));
    host.advance(0.5);
    // The curve is linear, so halfway through 1 s the shown centre is 50 + (250 − 50) × 0.5 = 150.
    EXPECT_NEAR(view->presentationCenter().x, 150, 1e-9);
    EXPECT_FALSE(finished.has_value());
    host.advance(0.5);
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(*finished);
    // At the end the shown value meets the model value, and the finished animation is taken off
    // the layer.
    EXPECT_EQ(view->presentationCenter(), CGPointMake(250, 25));
    EXPECT_TRUE(view->layer().animationKeys().empty());
}

TEST_F(Animations, RemovedAnimationCompletesUnfinishedOnTheNextTurn) {
    std::vector<bool> calls;
    UIView::animateWithDuration(
        0.4, 0, 0, [&] { view->setAlpha(0); }, [&](bool f) { calls.push_back(f); });
    host.advance(0.1);
    // The animation is taken off 0.1 s into its 0.4 s run, while it is still unfinished.
    view->layer().removeAllAnimations();
    EXPECT_TRUE(calls.empty());   // never from inside the removal
    // The completion is queued rather than called, so one turn of the main queue delivers it with
    // false.
    host.drainMainQueue();
    EXPECT_EQ(calls, (std::vector<bool>{false}));
    // With the animation gone, the presentation jumps to the model's alpha of 0.
    EXPECT_EQ(view->presentationAlpha(), 0);
    // Running the clock past the original end must not call the completion a second time.
    host.advance(1);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Animations, SamePropertyAgainCutsTheFirstAndStartsFromWhereItShows) {
    std::vector<std::pair<int, bool>> calls;
    UIView::animateWithDuration(
        1.0, 0, UIViewAnimationOptionCurveLinear,
        [&] {
            view->setCenter({150, 25});
        },
        [&](bool f) {
            calls.push_back({1, f});
        });
    // The first animation runs halfway, 50 + (150 − 50) × 0.5.
    host.advance(0.5);   // shows at x = 100
    UIView::animateWithDuration(
        1.0, 0, UIViewAnimationOptionCurveLinear | UIViewAnimationOptionBeginFromCurrentState,
        [&] {
            view->setCenter({200, 25});
        },
        [&](bool f) {
            calls.push_back({2, f});
        });
    // BeginFromCurrentState makes the second animation start from the shown 100, not from the
    // model's 150.
    EXPECT_NEAR(view->presentationCenter().x, 100, 1e-9);
    host.advance(0.5);
    // Halfway through the second animation the centre is 100 + (200 − 100) × 0.5 = 150.
    EXPECT_NEAR(view->presentationCenter().x, 150, 1e-9);
    host.advance(0.5);
    // The cut first animation reports false, and the second reports true when it ends.
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
}

TEST_F(Animations, ZeroLengthAndEmptyBlocksCompleteFromTheRunLoop) {
    std::vector<bool> calls;
    // This shorter overload takes only a duration; with a duration of 0 no animation is made.
    UIView::animateWithDuration(
        0, [&] { view->setAlpha(0.5); }, [&](bool f) { calls.push_back(f); });
    EXPECT_EQ(view->presentationAlpha(), 0.5);   // no animation: the value shows at once
    EXPECT_TRUE(calls.empty());
    host.drainMainQueue();
    // Even with no animation, the completion waits for a main-queue turn and then reports true.
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    // A block that changes nothing still completes at its time.
    UIView::animateWithDuration(
        0.25, [] {}, [&](bool f) { calls.push_back(f); });
    // At 0.2 s of the 0.25 s block only the first completion has arrived; another 0.05 s reaches
    // the end.
    host.advance(0.2);
    EXPECT_EQ(calls.size(), 1u);
    host.advance(0.05);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(Animations, DelayedAnimationHoldsTheOldValueUntilItStarts) {
    // Duration 0.5 s after a delay of 0.5 s, on a linear curve.
    UIView::animateWithDuration(0.5, 0.5, UIViewAnimationOptionCurveLinear, [&] { view->setAlpha(0); });
    host.advance(0.4);
    // At 0.4 s the animation is still in its delay, so the old alpha of 1 shows.
    EXPECT_EQ(view->presentationAlpha(), 1);
    host.advance(0.35);
    // At 0.75 s the animation is 0.25 s into its 0.5 s run, so alpha = 1 − 0.5 × 1 = 0.5.
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
}

TEST_F(Animations, TransformTurnsThroughItsAngle) {
    UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear,
                                [&] { view->setTransform(CGAffineTransformMakeRotation(M_PI / 2)); });
    // Halfway through a 90° turn the angle is π/4.
    host.advance(0.5);
    CGAffineTransform t = view->presentationTransform();
    // Halfway is a 45° turn of full size, not a shrunken blend of the two matrices.
    EXPECT_NEAR(t.a, std::cos(M_PI / 4), 1e-9);
    EXPECT_NEAR(t.b, std::sin(M_PI / 4), 1e-9);
}
