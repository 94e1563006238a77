// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/headless_host.h"
#include "platform/ui/semi_modal.h"

#include <gtest/gtest.h>

namespace {

// Fixture for every test here: a sheet whose view is 160 points high is presented semi-modally
// over the root, and advancing 0.31 s lets the slide-up finish before the test body runs.
struct SemiModal : ::testing::Test {
    HeadlessHost host;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UIViewController> sheet = std::make_shared<UIViewController>();

    void SetUp() override {
        host.showRootViewController(root);
        sheet->setViewLoader(
            [](UIViewController& c) { c.setView(std::make_shared<UIView>(CGRectMake(0, 0, 320, 160))); });
        presentSemiModalViewController(*root, sheet);
        host.advance(0.31);
    }
};

}   // namespace

TEST_F(SemiModal, SlidesUpOverTheFootAndDimsTheRest) {
    EXPECT_EQ(root->presentedViewController(), sheet);
    CGRect f = sheet->view()->frame();
    EXPECT_EQ(f.origin.x, 0);
    EXPECT_EQ(f.size.width, 375);    // full width
    EXPECT_EQ(f.size.height, 160);   // as high as its view
    // Example: 667 − 160 = 507, so the sheet's top edge sits at y 507 and its bottom edge meets
    // the foot of the 375 × 667 screen.
    EXPECT_EQ(f.origin.y, 667 - 160);
    EXPECT_NE(root->view()->window(), nullptr);   // the editor stays under it
    // The sheet's view sits in a backdrop view; an alpha above 0.3 on that backdrop is what this
    // test takes as dimmed.
    UIView* backdrop = sheet->view()->superview();
    ASSERT_TRUE(backdrop);
    ASSERT_TRUE(backdrop->backgroundColor());
    EXPECT_GT(backdrop->backgroundColor()->alpha(), 0.3);
}

TEST_F(SemiModal, TapInsideKeepsItATapOutsideClosesIt) {
    // y 600 falls inside the sheet (507–667), so the sheet stays; y 200 falls on the backdrop
    // above it, so the sheet closes.
    host.tap(CGPointMake(100, 600));
    host.advance(0.5);
    EXPECT_EQ(root->presentedViewController(), sheet);
    host.tap(CGPointMake(100, 200));
    host.advance(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->view()->window(), nullptr);
}

TEST_F(SemiModal, ClosingTheSheetTakesWhatItPresentsAlong) {
    // A full-screen screen over the sheet takes the sheet's view out of the
    // window; closed at once with the sheet, the view goes back into its sheet.
    auto camera = std::make_shared<UIViewController>();
    sheet->presentViewController(camera, false);
    // Even without animation, the presentation completes only once the main queue is drained.
    host.drainMainQueue();
    EXPECT_EQ(sheet->view()->window(), nullptr);
    // Dismissing the sheet must also take down the camera it presents, in the same call.
    dismissSemiModalView(*sheet, false);
    host.drainMainQueue();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentedViewController(), nullptr);
    EXPECT_EQ(camera->view()->window(), nullptr);
    EXPECT_EQ(sheet->view()->window(), nullptr);
    // A single subview means neither the backdrop nor the camera's view was left in the window.
    EXPECT_EQ(host.window()->subviews().size(), 1u);   // only the root's view is left
}

// The popover's content presents an over-full-screen picker; the animated dismissal of the popover
// must remove the picker as well, and 0.5 s covers that animation.
TEST(Popover, DismissedWithWhatItsContentPresents) {
    HeadlessHost host;
    auto root = std::make_shared<UIViewController>();
    host.showRootViewController(root);
    auto content = std::make_shared<UIViewController>();
    auto popover = std::make_shared<UIPopoverController>(content);
    popover->presentPopoverFromRect(CGRectMake(0, 600, 100, 44), root->view(), UIPopoverArrowDirectionDown, false);
    host.drainMainQueue();
    auto picker = std::make_shared<UIViewController>();
    picker->setModalPresentationStyle(UIModalPresentationOverFullScreen);
    content->presentViewController(picker, false);
    host.drainMainQueue();
    ASSERT_EQ(content->presentedViewController(), picker);
    popover->dismissPopoverAnimated(true);
    host.advance(0.5);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(picker->presentingViewController(), nullptr);
    EXPECT_EQ(host.window()->subviews().size(), 1u);
}
