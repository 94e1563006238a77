// SPDX-License-Identifier: GPL-3.0-or-later
// The tip bubble: its place in the container, the automatic dismissal, a tap
// on it or anywhere, and its delegate.
#include "platform/testing/headless_host.h"
#include "platform/ui/gestures.h"
#include "platform/ui/tip_bubble_view.h"

#include <gtest/gtest.h>

namespace {

// Counts only dismissals by the user; the automatic one must leave this at 0.
struct Dismissals : TipBubbleViewDelegate {
    int byUser = 0;
    void tipBubbleViewWasDismissedByUser(TipBubbleView*) override { ++byUser; }
};

// Container 375×600, with target filling the top 500 points and below the last 100; a pointer size
// of 0 and a top margin of −150 make the bubble's position easy to predict.
struct Tip : ::testing::Test {
    HeadlessHost host;
    UIViewPtr container = std::make_shared<UIView>(CGRectMake(0, 0, 375, 600));
    UIViewPtr target = std::make_shared<UIView>(CGRectMake(0, 0, 375, 500));
    UIViewPtr below = std::make_shared<UIView>(CGRectMake(0, 500, 375, 100));
    std::shared_ptr<Dismissals> dismissals = std::make_shared<Dismissals>();
    TipBubbleViewPtr tip = std::make_shared<TipBubbleView>("", "Paint red where the effect goes.");

    void SetUp() override {
        host.window()->addSubview(container);
        container->addSubview(target);
        container->addSubview(below);
        host.window()->makeKeyAndVisible();
        tip->setDelegate(dismissals);
        tip->setPointerSize(0);
        tip->setSidePadding(50);
        tip->setTopMargin(-150);
        tip->setPreferredPointDirection(TipBubblePointDirectionUp);
    }
};

}   // namespace

TEST_F(Tip, StandsBelowTheTargetLiftedByTheTopMarginWithinThePadding) {
    tip->presentPointingAtView(target, container, false);
    CGRect f = tip->frame();
    EXPECT_EQ(tip->superview(), container.get());
    EXPECT_EQ(tip->pointDirection(), TipBubblePointDirectionUp);
    // Example: the target's bottom at 500 plus the −150 margin gives 350; the zero-size pointer
    // adds nothing.
    EXPECT_DOUBLE_EQ(f.origin.y, 500 - 150);
    EXPECT_GE(f.origin.x, 50);
    // With 50 points of padding on each side, the bubble stays within 50–325 and is centred on
    // 187.5.
    EXPECT_LE(CGRectGetMaxX(f), 325);
    EXPECT_NEAR(CGRectGetMidX(f), 187.5, 0.5);
}

TEST_F(Tip, GoesAfterItsDelayWithoutTellingTheDelegate) {
    tip->autoDismissAnimated(true, 5.0);
    tip->presentPointingAtView(target, container, true);
    // Still shown just before the 5 s delay; 0.2 s later it counts as dismissed, but it leaves its
    // superview only after the fade.
    host.advance(4.9);
    EXPECT_TRUE(tip->isPresented());
    EXPECT_EQ(tip->superview(), container.get());
    host.advance(0.2);
    EXPECT_FALSE(tip->isPresented());
    host.advance(TipBubbleView::kFadeDuration + 0.05);
    EXPECT_FALSE(tip->superview());
    EXPECT_EQ(dismissals->byUser, 0);
}

TEST_F(Tip, ATapAnywhereDismissesAndIsTakenFromTheViewsUnder) {
    int underTaps = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++underTaps; });
    below->addGestureRecognizer(tap);
    tip->setDismissTapAnywhere(true);
    tip->autoDismissAnimated(true, 5.0);
    tip->presentPointingAtView(target, container, false);
    // (20, 580) lies in below; the tip's catcher takes the tap, so below's recognizer does not
    // fire.
    host.tap({20, 580});
    host.advance(0.5);
    EXPECT_FALSE(tip->isPresented());
    EXPECT_FALSE(tip->superview());
    EXPECT_EQ(dismissals->byUser, 1);
    EXPECT_EQ(underTaps, 0);
    EXPECT_EQ(container->subviews().size(), 2u) << "the catcher is gone too";
    // Passing the 5 s auto delay after a user dismissal must not count again.
    host.advance(6);
    EXPECT_EQ(dismissals->byUser, 1);
    // Once the catcher is gone, taps reach below again.
    host.tap({20, 580});
    EXPECT_EQ(underTaps, 1);
}

TEST_F(Tip, WithoutTapAnywhereOnlyTheBubbleDismisses) {
    tip->presentPointingAtView(target, container, false);
    // (20, 100) lies on the target, above the bubble at y 350, so it must not dismiss.
    host.tap({20, 100});
    EXPECT_TRUE(tip->isPresented());
    CGRect f = tip->frame();
    host.tap({CGRectGetMidX(f), CGRectGetMidY(f)});
    EXPECT_FALSE(tip->isPresented());
    EXPECT_EQ(dismissals->byUser, 1);
}
