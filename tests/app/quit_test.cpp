// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting while the editor works: the render is asked to stop, the worker
// queues finish, their hand-backs are dropped, and the screens then go on the
// main thread, as the window does when it is closed.
#include "editor_fixture.h"

#include "app/app_delegate.h"
#include "masking/detection.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/application.h"

#include <gtest/gtest.h>

namespace {

struct Quit : EditorFixture {
    void SetUp() override {
        EditorFixture::SetUp();
        UIApplication::sharedApplication().setDelegate(std::make_shared<AppDelegate>());
    }
    void TearDown() override {
        UIApplication::sharedApplication().reset();
        EditorFixture::TearDown();
    }
    // What the window host does once its window is closed.
    static void quit() {
        UIApplication& app = UIApplication::sharedApplication();
        app.terminate();
        app.finishPendingWork();
    }
};

}   // namespace

TEST_F(Quit, DuringARenderStopsItAtItsPlaneAndDropsItsResult) {
    storedPortraitMatte = solidImage(150, 100, {255, 255, 255, 255});
    UIImagePtr photo = solidImage(150, 100, {100, 110, 120, 255});
    RenderHold hold;
    LogCapture log;
    editor->imageWasChosen(photo);
    ASSERT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_RUNNING);
    ASSERT_TRUE(hold.waitForFirstPlane());

    quit();
    EXPECT_TRUE(UIApplication::sharedApplication().isTerminated());
    EXPECT_EQ(hold.planes(), 1) << "the render stopped at the plane it was in";
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_BREAK);
    EXPECT_EQ(count(log.lines(), "ProcessPreset>>>"), 1);
    host->advance(1);
    EXPECT_EQ(container().centerImage(), photo) << "the stopped render's hand-back never ran";
    EXPECT_EQ(MainRunLoop::shared().secondsUntilNextEvent(), -1) << "nothing is left to run";
}

TEST_F(Quit, DuringMaskingLetsDetectionFinishAndStartsNoSegmentation) {
    REQUIRE_TEST_DATA("fixtures/tiny-ssd/MobileNetSSD_deploy.caffemodel");
    UIImagePtr photo = samplePhoto();
    initDetections();
    LogCapture log;
    editor->imageWasChosen(photo);
    quit();
    EXPECT_FALSE(detections.empty()) << "detection ran to its end";
    host->advance(1);
    EXPECT_FALSE(editor->maskImage()) << "the segmentation timer went with the quit";
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_NONE);
    EXPECT_EQ(count(log.lines(), "ProcessPreset>>>"), 0);
    EXPECT_EQ(count(log.lines(), "finally grabCut"), 0);
}
