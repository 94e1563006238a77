// SPDX-License-Identifier: GPL-3.0-or-later
// Which fingers a view hears: one unless it takes several; and a scroll view
// that always bounces takes a drag from the views under it.
#include "platform/testing/headless_host.h"
#include "platform/ui/scroll_view.h"

#include <gtest/gtest.h>

namespace {

// Counts each touch phase; most is the largest touch set seen in one touchesBegan.
struct TouchRecorder : UIView {
    using UIView::UIView;
    int began = 0, moved = 0, ended = 0, cancelled = 0;
    size_t most = 0;
    void touchesBegan(const UITouchSet& t, const UIEvent&) override {
        ++began;
        most = std::max(most, t.size());
    }
    void touchesMoved(const UITouchSet&, const UIEvent&) override { ++moved; }
    void touchesEnded(const UITouchSet&, const UIEvent&) override { ++ended; }
    void touchesCancelled(const UITouchSet&, const UIEvent&) override { ++cancelled; }
};

}   // namespace

TEST(TouchDelivery, ASingleTouchViewFollowsOnlyItsFirstFinger) {
    struct Case {
        const char* name;
        bool multiple;
        int began, ended;
    };
    // A single-touch view ignores finger 2, so it sees one began and one ended and no move; a
    // multi-touch view sees two of each and one move.
    const Case kCases[] = {{"single", false, 1, 1}, {"multiple", true, 2, 2}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HeadlessHost host;
        auto view = std::make_shared<TouchRecorder>(CGRectMake(0, 0, 300, 300));
        view->setMultipleTouchEnabled(c.multiple);
        host.window()->addSubview(view);
        host.window()->makeKeyAndVisible();
        host.touchDown(1, {50, 50});
        host.touchDown(2, {150, 50});
        host.touchMove(2, {160, 60});
        host.touchUp(2, {160, 60});
        host.touchUp(1, {50, 50});
        EXPECT_EQ(view->began, c.began);
        EXPECT_EQ(view->ended, c.ended);
        EXPECT_EQ(view->moved, c.multiple ? 1 : 0);
        // Two fingers down at once: a single-touch view hears one of them.
        host.window()->touchesBeganAt({{3, {10, 10}}, {4, {20, 20}}});
        EXPECT_EQ(view->most, c.multiple ? 2u : 1u);
        // Lifts both so every touch that began also ends.
        host.window()->touchesEndedAt({{3, {10, 10}}, {4, {20, 20}}});
    }
}

TEST(TouchDelivery, AlwaysBouncingScrollViewPansWithNothingToScroll) {
    for (bool bounce : {false, true}) {
        SCOPED_TRACE(bounce ? "bounces" : "does not bounce");
        HeadlessHost host;
        auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 300, 300));
        // The content equals the bounds, so there is nothing to scroll.
        scroll->setContentSize({300, 300});
        scroll->setAlwaysBounceVertical(bounce);
        auto inside = std::make_shared<TouchRecorder>(CGRectMake(0, 0, 300, 300));
        scroll->addSubview(inside);
        host.window()->addSubview(scroll);
        host.window()->makeKeyAndVisible();
        host.drag({100, 200}, {100, 50});
        // When it always bounces, the scroll view takes the drag and cancels the inner view's
        // touch; otherwise the inner view hears the touch end. The offset is zero either way.
        EXPECT_EQ(inside->cancelled, bounce ? 1 : 0);
        EXPECT_EQ(inside->ended, bounce ? 0 : 1);
        EXPECT_EQ(scroll->contentOffset(), CGPointZero);
    }
}
