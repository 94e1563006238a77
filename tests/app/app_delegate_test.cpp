// SPDX-License-Identifier: GPL-3.0-or-later
// The application entry: the launch counter, the review request, the size index
// kept across launches, and a whole launch from the main storyboard.
#include "app/app_delegate.h"

#include "acquisition/source_limit.h"
#include "app/editor_progress.h"
#include "app/main_storyboard.h"
#include "app/view_controller.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Each test gets its own defaults file in a temporary folder. TearDown clears the globals a launch
// sets and restores the start source limit, 2 and 816.
struct Launches : ::testing::Test {
    TempDir folder;
    void SetUp() override { NSUserDefaults::resetStandardUserDefaults(folder.path()); }
    void TearDown() override {
        editorController.reset();
        setProgressDisplay(nullptr);
        UIApplication::sharedApplication().reset();
        NSUserDefaults::resetStandardUserDefaults();
        sourceLimitIndex = 2;
        sourceLimit = 816;
    }
    // The defaults as the next process would read them from the file.
    NSUserDefaults& reread() {
        // Reopening the defaults from the folder shows only what was written to the file, not
        // values still held in memory.
        NSUserDefaults::resetStandardUserDefaults(folder.path());
        return NSUserDefaults::standardUserDefaults();
    }
};

}   // namespace

TEST_F(Launches, CounterStopsAtTenAndAsksForAReviewOnTheSixthLaunch) {
    struct Case {
        const char* name;
        std::optional<long> stored;
        long after;
        bool review;
    };
    // A negative count restarts at 1, and only the step to 6 asks for a review. At 10 or above,
    // the count is no longer written.
    const Case kCases[] = {
        {"first launch", std::nullopt, 1, false},
        {"negative counts as 0", -3, 1, false},
        {"fifth launch", 4, 5, false},
        {"sixth launch asks", 5, 6, true},
        {"tenth launch", 9, 10, false},
        {"from the eleventh on nothing changes", 10, 10, false},
        {"a large count is left alone", 57, 57, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
        d.removeObjectForKey("LaunchCount");
        if (c.stored) d.setInteger(*c.stored, "LaunchCount");
        // The count is written to the file before the delegate runs, so the delegate reads it as a
        // fresh launch would.
        d.synchronize();
        LogCapture log;
        AppDelegate delegate;
        EXPECT_TRUE(delegate.applicationDidFinishLaunchingWithOptions(UIApplication::sharedApplication(), {}));
        EXPECT_EQ(reread().integerForKey("LaunchCount"), c.after);
        EXPECT_EQ(log.contains("A store review was asked for"), c.review);
    }
}

TEST_F(Launches, SizeIndexWrittenAtTerminationIsAppliedAtTheNextLaunch) {
    HeadlessHost host;
    registerMainStoryboard();
    sourceLimitIndex = 4;
    AppDelegate delegate;
    // Termination stores the current index under SOURCELIMITATION.
    delegate.applicationWillTerminate(UIApplication::sharedApplication());
    EXPECT_EQ(reread().integerForKey("SOURCELIMITATION"), 4);

    // Back to the start values, so the 4 and 3072 below can only come from the stored index.
    sourceLimitIndex = 2;
    sourceLimit = 816;
    auto editor = UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("ViewController");
    // Loading the editor's view reads the stored index and applies it: index 4 gives 3072.
    editor->view();
    EXPECT_EQ(sourceLimitIndex, 4);
    EXPECT_EQ(sourceLimit, 3072.0f);
}

TEST_F(Launches, ApplicationMainShowsTheEditorFromTheMainStoryboard) {
    HeadlessHost host;
    registerMainStoryboard();
    char name[] = "softlune";
    char* argv[] = {name};
    // The call takes the delegate factory, the host and the storyboard name. It returns once the
    // launch is done, leaving the shared application and its delegate in place to inspect.
    int result = UIApplicationMain(
        1, argv, [] { return std::make_shared<AppDelegate>(); }, host, "Main");
    EXPECT_EQ(result, 0);
    auto delegate = UIApplication::sharedApplication().delegate();
    ASSERT_TRUE(delegate && delegate->window);
    auto nav = std::dynamic_pointer_cast<UINavigationController>(delegate->window->rootViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    auto editor = std::dynamic_pointer_cast<ViewController>(nav->topViewController());
    ASSERT_TRUE(editor);
    // The launched editor is also the one the global editorController points to.
    EXPECT_EQ(editorController, editor);
    EXPECT_TRUE(editor->isInited());
    EXPECT_TRUE(editor->wasInited());
    EXPECT_FALSE(editor->sourceImage()) << "without a photo the editor opens empty";
    EXPECT_EQ(editor->view()->frame(), CGRectMake(0, 0, 375, 667));
    EXPECT_EQ(reread().integerForKey("LaunchCount"), 1);

    UIApplication::sharedApplication().terminate();
    // Termination writes back the index in use, here the start value 2.
    EXPECT_EQ(reread().integerForKey("SOURCELIMITATION"), 2);
    // The window drops the navigation controller, and the delegate drops the window, before
    // TearDown resets the shared application.
    delegate->window->setRootViewController(nullptr);
    delegate->window.reset();
}
