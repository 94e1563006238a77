// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panel_expand.h"
#include "platform/foundation/log.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tests PanelExpand in a headless host. A recording delegate collects every stateWasChanged and
// moveRightViews call, and the fixture builds a 910-wide panel at x 120, in state 1, inside the
// host window. Each test calls setStateAnimated, then advances the host clock or drains the main
// queue, and checks the frame, the inner panel, the state and the delegate calls. The state
// changes only when the animation completes, and a request within half a second of an accepted
// change is refused.
struct Move {
    int32_t state;
    float width, bound, duration;
};

// Keeps arguments in call order so tests can compare whole sequences with one expectation.
class RecordingDelegate : public PanelExpandDelegate {
public:
    void stateWasChanged(PanelExpand*, int32_t s) override { changed.push_back(s); }
    void moveRightViews(PanelExpand*, int32_t s, float w, float b, float d) override { moves.push_back({s, w, b, d}); }
    std::vector<int32_t> changed;
    std::vector<Move> moves;
};

struct Panels : ::testing::Test {
    HeadlessHost host;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<PanelExpand> panel = std::make_shared<PanelExpand>(CGRectMake(120, 0, 910, 106));
    void SetUp() override {
        panel->setDelegate(delegate);
        // A fresh panel starts in state 0, as the first test shows, so without this a collapse to
        // 0 would be ignored as the same state.
        panel->setState(1);   // as the editor marks a freshly built panel
        host.window()->addSubview(panel);
        host.window()->makeKeyAndVisible();
    }
    // The animation lasts the single-precision 0.4 widened, a hair over 0.4 s.
    void finish() { host.advance(0.41); }
};

}   // namespace

TEST_F(Panels, StartsExpandedWithItsContentAndClipped) {
    auto fresh = std::make_shared<PanelExpand>(CGRectMake(0, 0, 280, 106));
    EXPECT_EQ(fresh->state(), 0);
    EXPECT_EQ(fresh->width(), 280);
    EXPECT_EQ(fresh->height(), 106);
    EXPECT_TRUE(fresh->clipsToBounds());
    EXPECT_EQ(fresh->innerPanel()->frame(), CGRectMake(0, 0, 280, 106));
    EXPECT_FALSE(fresh->timeElasped());
}

TEST_F(Panels, CollapseAndExpandSendMoveWidthsAndRightBounds) {
    panel->setStateAnimated(0, true);
    ASSERT_EQ(delegate->moves.size(), 1u);
    EXPECT_EQ(delegate->moves[0].state, 0);
    // The width is 2 - 910 = -908, because the panel shrinks to a 2-point frame; the bound 1030 =
    // 120 + 910 is the right edge before collapsing.
    EXPECT_EQ(delegate->moves[0].width, -908);
    EXPECT_EQ(delegate->moves[0].bound, 1030);
    EXPECT_EQ(delegate->moves[0].duration, 0.4f);
    EXPECT_EQ(panel->state(), 1);   // the state follows the animation
    // The inner panel's center shifts left by the move width at once; 455 is half of 910.
    EXPECT_EQ(panel->innerPanel()->center(), CGPointMake(455 - 908, 53));
    finish();
    EXPECT_EQ(panel->state(), 0);
    EXPECT_EQ(panel->frame(), CGRectMake(120, 0, 2, 106));
    EXPECT_EQ(panel->innerPanel()->alpha(), 0);
    EXPECT_EQ(delegate->changed, (std::vector<int32_t>{0}));

    host.advance(0.1);
    panel->setStateAnimated(1, true);
    ASSERT_EQ(delegate->moves.size(), 2u);
    EXPECT_EQ(delegate->moves[1].width, 908);
    // 122 = 120 + 2, the right edge of the collapsed 2-point frame.
    EXPECT_EQ(delegate->moves[1].bound, 122);   // measured before the frame widens
    EXPECT_EQ(panel->frame().size.width, 910);
    EXPECT_EQ(panel->innerPanel()->alpha(), 1);
    finish();
    EXPECT_EQ(panel->state(), 1);
    EXPECT_EQ(panel->innerPanel()->center(), CGPointMake(455, 53));
    EXPECT_EQ(delegate->changed, (std::vector<int32_t>{0, 1}));
}

TEST_F(Panels, ChangesWithinHalfASecondAreRefused) {
    LogCapture log;
    panel->setStateAnimated(0, true);
    host.advance(0.3);
    panel->setStateAnimated(0, true);   // still state 1: a real request, but too soon
    // Matched word for word against the logged text; 0.300000 is the elapsed 0.3 s printed with
    // six decimals.
    EXPECT_TRUE(log.contains("tiem from last click=0.300000"));
    EXPECT_TRUE(log.contains("too frequently clicks"));
    EXPECT_EQ(delegate->moves.size(), 1u);
    // 0.3 + 0.21 = 0.51 s since the accepted change, and the 0.41 s animation has long completed.
    host.advance(0.21);   // just past half a second after the accepted change
    EXPECT_EQ(panel->state(), 0);
    panel->setStateAnimated(1, true);
    EXPECT_EQ(delegate->moves.size(), 2u);
}

TEST_F(Panels, SameStateIsIgnoredAndKeepsTheWindow) {
    panel->setStateAnimated(0, true);
    finish();
    // 0.41 + 0.04 = 0.45 s, still inside the half-second window.
    host.advance(0.04);   // 0.45 s after the change
    {
        LogCapture log;
        panel->setStateAnimated(0, true);
        EXPECT_TRUE(log.contains("collapsedPanel:the same state"));
        // The same-state check comes before the timing check, so an ignored request does not
        // restart the window.
        EXPECT_FALSE(log.contains("tiem from last click"));
    }
    EXPECT_EQ(delegate->moves.size(), 1u);
    host.advance(0.06);   // 0.51 s after the accepted change, 0.06 s after the ignored one
    panel->setStateAnimated(1, true);
    EXPECT_EQ(delegate->moves.size(), 2u);
}

TEST_F(Panels, NonAnimatedCollapseCompletesOnTheNextTurn) {
    panel->setStateAnimated(0, false);
    ASSERT_EQ(delegate->moves.size(), 1u);
    // Without animation the delegate is still called, with duration 0, and completion waits for
    // the main queue.
    EXPECT_EQ(delegate->moves[0].duration, 0);
    EXPECT_EQ(panel->state(), 1);
    host.drainMainQueue();
    EXPECT_EQ(panel->state(), 0);
    EXPECT_EQ(panel->frame().size.width, 2);
    EXPECT_EQ(panel->innerPanel()->alpha(), 0);
    EXPECT_EQ(delegate->changed, (std::vector<int32_t>{0}));
}

TEST_F(Panels, CutOffAnimationLeavesTheOldState) {
    panel->setStateAnimated(0, true);
    host.advance(0.2);
    // With its animations removed, the completion runs as not finished, so the state, the frame
    // and the delegate calls stay as before.
    panel->innerPanel()->layer().removeAllAnimations();
    host.advance(1);
    EXPECT_EQ(panel->state(), 1);
    EXPECT_TRUE(delegate->changed.empty());
    EXPECT_EQ(panel->frame().size.width, 910);
}
