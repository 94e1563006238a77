// SPDX-License-Identifier: GPL-3.0-or-later
// The Escape key through the headless host: the topmost presentation closes
// as its cancel button would (alerts, action sheets, the share sheet), a
// popover or semi-modal sheet as a tap beside it; a screen without a way out
// stays. The action sheet also closes from its dimmed screen.
#include "platform/foundation/log.h"
#include "platform/testing/headless_host.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/activity_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/device.h"
#include "platform/ui/semi_modal.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Each test shows a fresh root controller in its own headless host. TearDown resets the shared
// device because some tests change its interface idiom.
struct Escape : ::testing::Test {
    HeadlessHost host;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();

    void SetUp() override { host.showRootViewController(root); }
    void TearDown() override { UIDevice::currentDevice().reset(); }
    // Advancing the clock 0.4 s lets a presentation or dismissal animation run out, and draining
    // the main queue then runs the completions it queued. Every step that presents, dismisses or
    // presses Escape is followed by this before its outcome is checked.
    void settle() {
        host.advance(0.4);
        host.drainMainQueue();
    }

    // The view is built lazily by the loader at the given size, 320 × 160 by default, so the
    // controller is a presented screen of no special kind.
    static UIViewControllerPtr plainScreen(CGSize size = {320, 160}) {
        auto c = std::make_shared<UIViewController>();
        c->setViewLoader([size](UIViewController& v) {
            v.setView(std::make_shared<UIView>(CGRectMake(0, 0, size.width, size.height)));
        });
        return c;
    }
};

struct SheetDelegate : UIActionSheetDelegate {
    std::vector<NSInteger> clicks;
    void actionSheet(UIActionSheet*, NSInteger index) override { clicks.push_back(index); }
};

}   // namespace

TEST_F(Escape, AlertRunsItsCancelActionOnceAndOnlyIfItHasOne) {
    std::vector<std::string> ran;
    auto alert = UIAlertController::alertControllerWithTitle("Replace?", "", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("Replace", UIAlertActionStyleDefault,
                                                    [&](UIAlertAction& a) { ran.push_back(a.title()); }));
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel,
                                                    [&](UIAlertAction& a) { ran.push_back(a.title()); }));
    root->presentViewController(alert, true);
    settle();
    // True means the key was handled. The second press finds the alert already dismissing and
    // returns false, so the Cancel action cannot run twice.
    EXPECT_TRUE(host.pressEscape());
    EXPECT_FALSE(host.pressEscape()) << "already on its way out";
    settle();
    EXPECT_EQ(ran, std::vector<std::string>{"Cancel"});
    EXPECT_FALSE(root->presentedViewController());
    // With nothing presented above the root, Escape is reported as unhandled.
    EXPECT_FALSE(host.pressEscape()) << "nothing presented";

    // An alert whose only way out is a choice stays.
    auto question = UIAlertController::alertControllerWithTitle("Which?", "", UIAlertControllerStyleAlert);
    // Only a default-style action is added and none of cancel style, so Escape has no button to
    // act as.
    question->addAction(UIAlertAction::actionWithTitle("This", UIAlertActionStyleDefault));
    root->presentViewController(question, true);
    settle();
    EXPECT_FALSE(host.pressEscape());
    settle();
    EXPECT_EQ(root->presentedViewController(), question);
    // The alert is closed through its only action, so it does not stay presented when the test
    // ends.
    question->selectAction(0);
    settle();
}

TEST_F(Escape, ActionSheetClosesAsCancelFromTheKeyOrItsDimmedScreen) {
    // Phone and pad, by the key; the phone's sheet also by a tap above it,
    // while a tap on the sheet's own title keeps it.
    struct Case {
        const char* name;
        UIUserInterfaceIdiom idiom;
        bool tapAbove;
    };
    const Case kCases[] = {{"phone, Escape", UIUserInterfaceIdiomPhone, false},
                           {"pad popover, Escape", UIUserInterfaceIdiomPad, false},
                           {"phone, dimmed screen", UIUserInterfaceIdiomPhone, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The idiom is set on the shared device for this case alone; TearDown resets it after the
        // loop.
        UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
        auto delegate = std::make_shared<SheetDelegate>();
        // The cancel button is titled "Close", there is no destructive button, and there are three
        // others. The delegate is expected to see index 3 for the cancel button, after S, M and L.
        auto sheet = std::make_shared<UIActionSheet>("Pick a size", delegate, "Close", std::nullopt,
                                                     std::vector<std::string>{"S", "M", "L"});
        sheet->showFromRect(CGRectMake(10, 600, 40, 40), root->view(), true);
        settle();
        ASSERT_TRUE(sheet->isVisible());
        if (c.tapAbove) {
            auto alert = sheet->alertController();
            ASSERT_TRUE(alert);
            // The alert view's first subview is taken as the sheet's box. A tap 8 points below its
            // top edge, at its middle, lands on the sheet's title, which must not close it.
            UIView* box = alert->view()->subviews().front().get();
            host.tap(CGPointMake(CGRectGetMidX(box->frame()), CGRectGetMinY(box->frame()) + 8));
            settle();
            EXPECT_TRUE(sheet->isVisible()) << "a tap on the sheet itself";
            // A tap high on the screen, far from the sheet shown from y 600, falls on the dimmed
            // background and counts as Cancel.
            host.tap(CGPointMake(187, 40));
        } else {
            EXPECT_TRUE(host.pressEscape());
        }
        settle();
        EXPECT_FALSE(sheet->isVisible());
        // Every road out must report the cancel button exactly once. A double dismissal would add
        // a second 3, and a missing one would leave the vector empty.
        EXPECT_EQ(delegate->clicks, std::vector<NSInteger>{3}) << "the cancel button, once";
    }
}

TEST_F(Escape, PopoverAndSemiModalSheetCloseAsFromBesideThem) {
    // Pad idiom so that the popover is shown as a popover, which Escape closes as a tap outside it
    // would.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    auto content = plainScreen();
    UIPopoverController popover(content);
    popover.presentPopoverFromRect(CGRectMake(100, 100, 10, 10), root->view(), UIPopoverArrowDirectionAny, true);
    settle();
    ASSERT_TRUE(popover.isPopoverVisible());
    EXPECT_TRUE(host.pressEscape());
    settle();
    EXPECT_FALSE(popover.isPopoverVisible());

    // An alert over the sheet goes first, then the sheet.
    auto sheet = plainScreen();
    // The sheet is presented semi-modally from the root, and the alert is then presented from the
    // sheet, so Escape must close the topmost presentation first.
    presentSemiModalViewController(*root, sheet);
    settle();
    auto alert = UIAlertController::alertControllerWithTitle("", "Sure?", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel));
    sheet->presentViewController(alert, true);
    settle();
    // The first press closes only the alert. The sheet stays presented by the root and has nothing
    // presented above it.
    EXPECT_TRUE(host.pressEscape());
    settle();
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_FALSE(sheet->presentedViewController());
    // The second press now reaches the semi-modal sheet and dismisses it.
    EXPECT_TRUE(host.pressEscape());
    settle();
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(Escape, ShareSheetCancelsAndAPlainScreenStays) {
    auto share = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{std::string("text")},
                                                            std::vector<UIActivityPtr>{});
    int cancelled = 0;
    // A completion with no activity type and done false is the cancelled shape; anything else
    // would leave the count at 0.
    share->setCompletionWithItemsHandler([&](std::optional<UIActivityType> t, bool done) { cancelled += !t && !done; });
    root->presentViewController(share, true);
    settle();
    EXPECT_TRUE(host.pressEscape());
    settle();
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(root->presentedViewController());

    // A full-screen screen of no known kind has no way out to take.
    auto screen = plainScreen({375, 667});
    // A 375 × 667 plain controller has no cancel action and is neither a popover nor a sheet, so
    // Escape returns false and it stays presented.
    root->presentViewController(screen, true);
    settle();
    EXPECT_FALSE(host.pressEscape());
    settle();
    EXPECT_EQ(root->presentedViewController(), screen);
}
