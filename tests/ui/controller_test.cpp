// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/log.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Writes down its life-cycle calls.
class Recorder : public UIViewController {
public:
    // The log is held by reference and belongs to the fixture, which must outlive every Recorder.
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + " load"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + " didDisappear"); }
    void viewDidLayoutSubviews() override { log_.push_back(name_ + " layout"); }
    // Logs the segue's identifier and its destination's title, for example "source prepare
    // showDetail → Detail".
    void prepareForSegue(UIStoryboardSegue& segue, const void*) override {
        log_.push_back(name_ + " prepare " + segue.identifier() + " → " + segue.destinationViewController()->title());
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

struct Controllers : ::testing::Test {
    std::vector<std::string> log;   // outlives the host, which takes the screens down
    HeadlessHost host;
    // Every Recorder made here writes into the fixture's single log.
    std::shared_ptr<Recorder> make(const std::string& name) { return std::make_shared<Recorder>(name, log); }
};

}   // namespace

TEST_F(Controllers, RootAppearsThenLaysOut) {
    host.showRootViewController(make("root"));
    // A root controller loads and goes through both appearance calls before its first layout.
    EXPECT_EQ(log, (std::vector<std::string>{"root load", "root willAppear", "root didAppear", "root layout"}));
}

TEST_F(Controllers, ModalPresentationCoversAndDismissalRestores) {
    auto root = make("root");
    host.showRootViewController(root);
    // The log is cleared so that only the calls caused by the presentation are compared.
    log.clear();
    auto sheet = make("sheet");
    bool presented = false, dismissed = false;
    root->presentViewController(sheet, true, [&] { presented = true; });
    EXPECT_EQ(root->presentedViewController(), sheet);
    // The sheet starts at y = 667, the window's full height, and slides up to 0.
    EXPECT_EQ(sheet->view()->presentationFrame().origin.y, 667);   // slides up from below
    // Advancing 0.31 s is expected to carry the transition through to its end.
    host.advance(0.31);
    EXPECT_TRUE(presented);
    EXPECT_EQ(sheet->view()->frame().origin.y, 0);
    // Once the sheet is fully up, the covered root's view is taken out of the window.
    EXPECT_EQ(root->view()->window(), nullptr);   // the covered screen leaves the window
    sheet->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    host.advance(0.31);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    // The two screens' calls interleave: each will-call comes before the other screen's did-call.
    std::vector<std::string> expected{"sheet load",          "sheet willAppear",   "root willDisappear",
                                      "sheet didAppear",     "root didDisappear",  "root willAppear",
                                      "sheet willDisappear", "sheet didDisappear", "root didAppear"};
    std::vector<std::string> calls;
    // Layout entries are dropped so that only the appearance calls are compared.
    for (auto& l : log)
        if (l.find("layout") == std::string::npos) calls.push_back(l);
    EXPECT_EQ(calls, expected);
}

// A tap during the slide up (a camera's shutter) dismisses the screen before
// it is fully up: the covered screen stays in the window and appears again.
TEST_F(Controllers, DismissalDuringTheSlideUpLeavesThePresenterInTheWindow) {
    auto root = make("root");
    host.showRootViewController(root);
    auto sheet = make("sheet");
    root->presentViewController(sheet, true);
    // At 0.1 s the sheet is still on its way up when the dismissal starts.
    host.advance(0.1);
    log.clear();
    bool dismissed = false;
    sheet->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    // Two advances let both the cut-short presentation and the dismissal run out.
    host.advance(0.31);
    host.advance(0.31);
    ASSERT_TRUE(dismissed);
    EXPECT_EQ(root->view()->window(), host.window().get()) << "the window would stand empty";
    EXPECT_EQ(sheet->view()->window(), nullptr);
    // The root never left the window, yet it gets a fresh willAppear/didAppear around the sheet's
    // disappearance.
    EXPECT_TRUE(root->isAppeared());
    std::vector<std::string> calls;
    for (auto& l : log)
        if (l.find("layout") == std::string::npos) calls.push_back(l);
    EXPECT_EQ(calls, (std::vector<std::string>{"root willAppear", "sheet willDisappear", "sheet didDisappear",
                                               "root didAppear"}));
}

TEST_F(Controllers, SecondPresentationIsRefused) {
    auto root = make("root");
    host.showRootViewController(root);
    root->presentViewController(make("a"), false);
    // Draining lets the non-animated presentation of "a" finish before the second one is tried.
    host.drainMainQueue();
    // The capture begins after the first presentation, so it can only hold the message about the
    // refused second one.
    LogCapture capture;
    root->presentViewController(make("b"), false);
    EXPECT_TRUE(capture.contains("which is already presenting"));
}

TEST_F(Controllers, NavigationPushesAndTheBackButtonPops) {
    auto first = make("first");
    first->setTitle("First");
    auto nav = std::make_shared<UINavigationController>(first);
    host.showRootViewController(nav);
    auto second = make("second");
    second->setTitle("Second");
    log.clear();
    nav->pushViewController(second, true);
    host.advance(0.31);
    EXPECT_EQ(nav->topViewController(), second);
    EXPECT_EQ(second->navigationController(), nav.get());
    EXPECT_EQ(nav->titleLabel()->text(), "Second");
    ASSERT_FALSE(nav->backButton()->isHidden());
    // The pushed screen fills the 375 × 667 window minus the navigation bar's height.
    EXPECT_EQ(second->view()->frame(), CGRectMake(0, 0, 375, 667 - UINavigationController::kBarHeight));
    // A tap at (40, 22) falls on the back button in the bar.
    host.tap({40, 22});
    host.advance(0.31);
    EXPECT_EQ(nav->topViewController(), first);
    EXPECT_EQ(second->parentViewController(), nullptr);
    std::vector<std::string> calls;
    for (auto& l : log)
        if (l.find("layout") == std::string::npos) calls.push_back(l);
    // On push the first screen's didDisappear comes before the second's didAppear; on pop the
    // order reverses, and second's didDisappear comes last.
    EXPECT_EQ(calls, (std::vector<std::string>{"second load", "second willAppear", "first willDisappear",
                                               "second didAppear", "first didDisappear", "first willAppear",
                                               "second willDisappear", "first didAppear", "second didDisappear"}));
}

TEST_F(Controllers, AlertRunsTheActionAfterItIsGone) {
    auto root = make("root");
    host.showRootViewController(root);
    auto alert = UIAlertController::alertControllerWithTitle("", "Unable to resume", UIAlertControllerStyleAlert);
    bool ran = false;
    bool goneWhenRun = false;
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel, [&](UIAlertAction&) {
        ran = true;
        // Records whether the alert had already been dismissed when its action ran.
        goneWhenRun = root->presentedViewController() == nullptr;
    }));
    root->presentViewController(alert, true);
    host.advance(0.3);
    // (187, 333) is about the middle of the 375 × 667 window, and the button row is expected 30
    // below it.
    host.tap({187, 333 + 30});   // the one button row of the centred box
    host.advance(0.3);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(goneWhenRun);
}

// Once an action is chosen the alert is on its way out: a second tap, on
// either button, before it has gone runs nothing.
TEST_F(Controllers, AlertRunsTheFirstChoiceAloneOnce) {
    auto root = make("root");
    host.showRootViewController(root);
    auto alert = UIAlertController::alertControllerWithTitle("Replace?", "", UIAlertControllerStyleAlert);
    std::vector<std::string> ran;
    for (const char* title : {"Replace", "Keep"})
        alert->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyleDefault,
                                                        [&](UIAlertAction& a) { ran.push_back(a.title()); }));
    root->presentViewController(alert, true);
    host.advance(0.3);
    // Three selections arrive before the alert has gone; only the first, "Replace", may run.
    alert->selectAction(0);
    alert->selectAction(1);
    alert->selectAction(0);
    host.advance(0.3);
    EXPECT_EQ(ran, std::vector<std::string>{"Replace"});
    EXPECT_FALSE(root->presentedViewController());
    // Selecting after the alert has gone still runs nothing.
    alert->selectAction(1);
    host.advance(0.3);
    EXPECT_EQ(ran, std::vector<std::string>{"Replace"}) << "nor after it has gone";
}

TEST_F(Controllers, StoryboardScenesAndSegues) {
    // Scenes are registered under the "Test" storyboard as factories; each factory builds a
    // Recorder that logs into the fixture.
    UIStoryboard::registerScene("Test", "Source", [this] { return make("source"); });
    UIStoryboard::registerScene("Test", "Detail", [this] {
        auto c = make("detail");
        c->setTitle("Detail");
        return c;
    });
    UIStoryboard::registerSegue("Test", "Source", "showDetail", "Detail", false);
    auto board = UIStoryboard::storyboardWithName("Test");
    auto source = board->instantiateViewControllerWithIdentifier("Source");
    ASSERT_TRUE(source);
    {
        LogCapture capture;
        // An unknown identifier yields null and logs a message naming it.
        EXPECT_EQ(board->instantiateViewControllerWithIdentifier("Nowhere"), nullptr);
        EXPECT_TRUE(capture.contains("doesn't contain a view controller with identifier 'Nowhere'"));
    }
    host.showRootViewController(source);
    // Performing the segue lets the source prepare for it and then presents Detail from the
    // source.
    source->performSegueWithIdentifier("showDetail", nullptr);
    host.advance(0.31);
    ASSERT_TRUE(source->presentedViewController());
    EXPECT_EQ(source->presentedViewController()->title(), "Detail");
    EXPECT_NE(std::find(log.begin(), log.end(), "source prepare showDetail → Detail"), log.end());
}
