// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/headless_host.h"
#include "platform/ui/control.h"
#include "platform/ui/gestures.h"
#include "platform/ui/scroll_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The 375 × 400 pad sits at the window's origin. The window is made key and visible so that the
// host's taps and drags reach the pad's recognisers.
struct Gestures : ::testing::Test {
    HeadlessHost host;
    std::shared_ptr<UIView> pad = std::make_shared<UIView>(CGRectMake(0, 0, 375, 400));
    std::vector<std::string> events;
    void SetUp() override {
        host.window()->addSubview(pad);
        host.window()->makeKeyAndVisible();
    }
};

}   // namespace

TEST_F(Gestures, SingleTapWaitsForTheDoubleTapToFail) {
    auto single = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { events.push_back("single"); });
    auto twice = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { events.push_back("double"); });
    twice->setNumberOfTapsRequired(2);
    // The single tap may not fire until the double-tap recogniser has failed, which happens only
    // once its wait for a second tap runs out.
    single->requireGestureRecognizerToFail(twice);
    pad->addGestureRecognizer(single);
    pad->addGestureRecognizer(twice);

    host.tap({100, 100});
    EXPECT_TRUE(events.empty());   // the double tap may still come
    // At 0.2 s the double tap is still possible; by 0.4 s it has failed and the single tap fires.
    // Its wait therefore ends somewhere between the two.
    host.advance(0.2);
    EXPECT_TRUE(events.empty());
    host.advance(0.2);
    EXPECT_EQ(events, (std::vector<std::string>{"single"}));

    events.clear();
    // A completed double tap makes the single tap fail, so only "double" is recorded, even after a
    // full second.
    host.doubleTap({100, 100});
    host.advance(1);
    EXPECT_EQ(events, (std::vector<std::string>{"double"}));
}

TEST_F(Gestures, TapFailsWhenTheFingerWanders) {
    auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { events.push_back("tap"); });
    pad->addGestureRecognizer(tap);
    // The finger moves 30 points before lifting, so the tap recogniser fails instead of firing.
    host.drag({100, 100}, {130, 100});
    host.advance(1);
    EXPECT_TRUE(events.empty());
}

TEST_F(Gestures, PanReportsTranslationVelocityAndReset) {
    std::vector<CGPoint> steps;
    CGPoint endVelocity{};
    // Each change resets the translation to zero, so the next translation is only the movement
    // since this call. The Ended call records the velocity instead of a step.
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer& r) {
        auto& p = static_cast<UIPanGestureRecognizer&>(r);
        if (p.state() == UIGestureRecognizerStateEnded) {
            endVelocity = p.velocityInView(pad.get());
            return;
        }
        steps.push_back(p.translationInView(pad.get()));
        p.setTranslation(CGPointZero, pad.get());
    });
    pad->addGestureRecognizer(pan);
    // 200 points over 0.5 s gives an expected end velocity of 200 / 0.5 = 400 points per second
    // along x, and 0 along y.
    host.drag({50, 200}, {250, 200}, 0.5, 10);   // 200 points in half a second
    ASSERT_FALSE(steps.empty());
    CGFloat total = 0;
    for (const CGPoint& s : steps) {
        total += s.x;
        EXPECT_EQ(s.y, 0);
    }
    // The steps must add back up to the whole 200-point drag; a lost or double-counted step would
    // change the sum.
    EXPECT_NEAR(total, 200, 1e-9);   // each step is the movement since the reset
    EXPECT_NEAR(endVelocity.x, 400, 1e-6);
    EXPECT_NEAR(endVelocity.y, 0, 1e-9);
}

TEST_F(Gestures, PinchScalesWithTheFingersDistance) {
    std::vector<CGFloat> scales;
    auto pinch = std::make_shared<UIPinchGestureRecognizer>(
        [&](UIGestureRecognizer& r) { scales.push_back(static_cast<UIPinchGestureRecognizer&>(r).scale()); });
    pad->addGestureRecognizer(pinch);
    // The last scale reported must be 2.0 when the pinch ends.
    host.pinch({187, 200}, 100, 2.0);
    ASSERT_FALSE(scales.empty());
    EXPECT_NEAR(scales.back(), 2.0, 1e-9);
    // After it ends, the recogniser is back in the Possible state, so a new pinch can begin.
    EXPECT_EQ(pinch->state(), UIGestureRecognizerStatePossible);   // ready for the next one
}

TEST_F(Gestures, ScrollingCancelsTheControlsTouchAndTapsStillReachIt) {
    // The content is 1000 points wide in a 375-point strip, so the strip can scroll horizontally.
    // The button sits at window x 10…90, y 460…540.
    auto strip = std::make_shared<UIScrollView>(CGRectMake(0, 450, 375, 100));
    strip->setContentSize({1000, 100});
    auto button = std::make_shared<UIControl>(CGRectMake(10, 10, 80, 80));
    button->addAction([&](UIControl*) { events.push_back("up"); }, UIControlEventTouchUpInside);
    button->addAction([&](UIControl*) { events.push_back("cancel"); }, UIControlEventTouchCancel);
    strip->addSubview(button);
    host.window()->addSubview(strip);

    // The drag starts on the button and moves 30 points left. The scroll view takes the touch, so
    // the button gets TouchCancel and no TouchUpInside, and the content offset becomes 30.
    host.drag({50, 500}, {20, 500});
    EXPECT_EQ(events, (std::vector<std::string>{"cancel"}));
    EXPECT_NEAR(strip->contentOffset().x, 30, 1e-9);
    events.clear();
    // Window x 50 is content x 50 + 30 = 80, inside the button's 10…90, so the tap reaches it.
    host.tap({50, 500});   // the button now stands 30 points further left, at x −20 … 60
    EXPECT_EQ(events, (std::vector<std::string>{"up"}));
    button->setEnabled(false);
    events.clear();
    // Window x 40 is content x 70, still on the button, but a disabled control sends no events.
    host.tap({40, 500});
    EXPECT_TRUE(events.empty());
}
