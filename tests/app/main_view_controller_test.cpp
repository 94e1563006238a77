// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_view_controller.h"

#include "acquisition/test_images.h"
#include "engine/effect_params.h"
#include "platform/foundation/log.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/device.h"
#include "support/engine_state_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Records every delegate callback in the order it arrives, so tests can assert both the count and
// the order of reports.
class Reports : public MainViewDelegate {
public:
    void mainViewWasChanged(MainViewController*, MainViewState s) override { changes.push_back(s); }
    void mainViewWasTap(MainViewController*, long tap) override { taps.push_back(tap); }
    std::vector<MainViewState> changes;
    std::vector<long> taps;
};

// The container alone as the window's root, 320 × 568 points like the smaller phone.
struct Container : ::testing::Test {
    // Declared first, so it is constructed before the host and the container and destroyed after
    // them.
    EngineStateScope state;
    // A 320 × 568-point window at scale 2.
    HeadlessHost host{{320, 568}, 2.0};
    std::shared_ptr<MainViewController> container = std::make_shared<MainViewController>();
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    // The photo is 1600 × 1200, and width is the tighter side, so the fitted zoom is 320 / 1600 =
    // 0.2 rather than 568 / 1200 ≈ 0.47.
    UIImagePtr photo = solidImage(1600, 1200, {90, 120, 200, 255});

    // The device is reset so that no turn left by another test carries over. The delegate is set
    // before the root is shown, so that any report sent during loading is recorded.
    void SetUp() override {
        UIDevice::currentDevice().reset();
        registerScrolledImageScenes();
        container->setDelegate(reports);
        host.showRootViewController(container);
        container->setCenterImage(photo);
        host.layout();
    }
    // TurningTheDeviceTurnsTheContent leaves the device turned, so it is reset again here.
    void TearDown() override { UIDevice::currentDevice().reset(); }
    ScrolledImageController& center() { return *container->centerViewController(); }
    UIScrollView& scroll() { return *center().scrollView(); }
};

}   // namespace

// The centre panel carries tag 1 and fills the whole window. It has three gesture recognizers, and
// at this point the container is in STATE_CENTER.
TEST_F(Container, LoadsTheCentrePanelFillingItsArea) {
    ASSERT_TRUE(container->centerViewController());
    EXPECT_EQ(center().view()->tag(), 1);
    EXPECT_EQ(center().view()->frame(), CGRectMake(0, 0, 320, 568));
    EXPECT_EQ(container->state(), STATE_CENTER);
    EXPECT_EQ(container->totalWidth(), 320);
    EXPECT_EQ(container->totalHeight(), 568);
    EXPECT_FLOAT_EQ(previewSizeFraction, 0.5f) << "a phone of scale 2";
    EXPECT_EQ(center().view()->gestureRecognizers().size(), 3u);
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 0.2);
}

// While _ProcessPreviewState is RUNNING, a double tap is only logged. Otherwise it toggles the
// zoom between the fit of 0.2 and 1.0.
TEST_F(Container, DoubleTapTogglesTheZoomExceptWhileRendering) {
    LogCapture log;
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    host.doubleTap({160, 284});
    // Lets time pass so the next double tap starts a new gesture.
    host.advance(0.6);
    EXPECT_TRUE(log.contains("in process of rendering. ignore double tap"));
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 0.2);

    _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
    host.doubleTap({160, 284});
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 1.0);
    host.advance(0.6);
    host.doubleTap({160, 284});
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 0.2);
    // A double tap is never also a single tap.
    int singles = 0;
    // Compares whole log lines, so a single-tap line from any tag other than 1 would not be
    // counted.
    for (auto& line : log.lines()) singles += line == "TAP the view with TAG =1";
    EXPECT_EQ(singles, 0);
}

// Time is advanced after the tap, so any single tap held back while waiting for a possible second
// tap has had time to fire. A tap on the centre while already in STATE_CENTER only logs.
TEST_F(Container, SingleTapInTheCentreOnlyLogs) {
    LogCapture log;
    host.tap({160, 284});
    host.advance(0.5);
    EXPECT_TRUE(log.contains("Already STATE_CENTER!"));
    EXPECT_TRUE(reports->taps.empty());
    EXPECT_TRUE(reports->changes.empty());
}

// A 40-point drag over one second reports nothing while the finger is down. Once 0.3 seconds have
// passed, the container reports STATE_CENTER exactly once and the panel is back at x 0.
TEST_F(Container, SlowPanReturnsToTheCentreAndReportsOnce) {
    host.drag({100, 300}, {140, 300}, 1.0, 20);   // 40 points a second
    EXPECT_TRUE(reports->changes.empty());
    host.advance(0.3);
    EXPECT_EQ(reports->changes, std::vector<MainViewState>{STATE_CENTER});
    EXPECT_EQ(center().view()->frame(), CGRectMake(0, 0, 320, 568));

    reports->changes.clear();
    // This moves 200 points in 0.2 seconds, which is 1000 points a second.
    host.drag({100, 300}, {300, 300}, 0.2, 10);   // 1000 points a second: a flick
    host.advance(0.3);
    EXPECT_TRUE(reports->changes.empty()) << "a flick with no side panel does nothing";
}

// Passing a null image leaves the shown picture unchanged. A new image is shown with a fade, while
// centerImage keeps the stored photo. The fade has ended 0.51 seconds later.
TEST_F(Container, ImageOnlyFadesInWithoutTouchingTheStoredImage) {
    container->setImageOnly(nullptr, true);
    EXPECT_EQ(center().imageView()->image(), photo);
    UIImagePtr boxes = solidImage(1600, 1200, {0, 255, 0, 255});
    container->setImageOnly(boxes, true);
    EXPECT_EQ(center().imageView()->image(), boxes);
    EXPECT_EQ(container->centerImage(), photo);
    ASSERT_TRUE(center().imageView()->layer().runningFade());
    host.advance(0.51);
    EXPECT_FALSE(center().imageView()->layer().runningFade());
}

// Turning to landscape right rotates the root view by −90° and swaps its bounds to 568 × 320. Its
// centre stays at the middle of the window, (160, 284).
TEST_F(Container, TurningTheDeviceTurnsTheContent) {
    container->setImageOnly(solidImage(1600, 1200, {0, 255, 0, 255}), false);
    UIDevice& device = UIDevice::currentDevice();
    LogCapture log;
    device.setOrientation(UIDeviceOrientationLandscapeRight);
    UIView& v = *container->view();
    EXPECT_NEAR(std::atan2(v.transform().b, v.transform().a), -M_PI / 2, 1e-12);
    EXPECT_EQ(v.bounds().size, CGSizeMake(568, 320));
    EXPECT_EQ(v.center(), CGPointMake(160, 284));
    EXPECT_TRUE(v.layer().hasAnimation("transform"));
    host.advance(0.21);
    EXPECT_EQ(center().view()->frame(), CGRectMake(0, 0, 568, 320));
    // The panel is refitted for its new size: min(568 / 1600 = 0.355, 320 / 1200 ≈ 0.267), which
    // gives 0.267.
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 320.0 / 1200);   // refitted into 568 × 320
    EXPECT_EQ(center().imageView()->image(), photo) << "the stored centre image replaces the box picture";

    // A face-up reading is logged and ignored, so the landscape bounds stay as they are.
    device.setOrientation(UIDeviceOrientationFaceUp);
    EXPECT_TRUE(log.contains("(interfaceOrientation==UIDeviceOrientationFaceUp), ignore"));
    EXPECT_EQ(v.bounds().size, CGSizeMake(568, 320));

    // Turning back to portrait restores the identity transform and the fit of 0.2.
    device.setOrientation(UIDeviceOrientationPortrait);
    host.advance(0.21);
    EXPECT_NEAR(v.transform().a, 1, 1e-12);
    EXPECT_NEAR(v.transform().b, 0, 1e-12);
    EXPECT_EQ(v.bounds().size, CGSizeMake(320, 568));
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 0.2);
}

TEST_F(Container, PreviewImagesKeepSmallPhotosAndFitLargerOnes) {
    struct Case {
        const char* name;
        size_t w, h;
        CGSize size;
        float scale;
    };
    const Case kCases[] = {
        {"within its box", 200, 150, {200, 150}, 1.0f},
        // Fitted into twice the box: 568 × 298, 398 × 568 and 568 × 378.
        {"one point wider than its box", 285, 150, {566.2, 298}, 1.5f},
        {"one point higher than its box", 200, 285, {398, 567.2}, 1.5f},
        {"a large landscape photo", 3000, 2000, {567, 378}, 1.5f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UIImagePtr image = solidImage(c.w, c.h, {10, 20, 30, 255});
        // Each preview is a new image object, even when its size is unchanged. The container's
        // previewScaleF and the global previewScale both report the same scale.
        UIImagePtr preview = container->MakePreviewImage(image, "Medium");
        ASSERT_TRUE(preview);
        EXPECT_NE(preview, image);
        EXPECT_NEAR(preview->size().width, c.size.width, 1);
        EXPECT_NEAR(preview->size().height, c.size.height, 1);
        EXPECT_EQ(container->previewScaleF(), c.scale);
        EXPECT_EQ(previewScale, c.scale);
    }
}

// The 568 × 378-pixel preview is stored at scale 2, so it measures 284 × 189 points. movePanelLeft
// shows it as the right panel, with tag 3, and reports STATE_PREVIEW once.
TEST_F(Container, PreviewPanelDocksAtTheCentreImagesLowerEdge) {
    container->setPreviewImage(solidImage(568, 378, {200, 200, 200, 255}));
    ASSERT_TRUE(container->previewImage());
    EXPECT_EQ(container->previewImage()->size(), CGSizeMake(284, 189)) << "stored at scale 2";
    container->movePanelLeft();
    host.advance(0.3);
    EXPECT_EQ(reports->changes, std::vector<MainViewState>{STATE_PREVIEW});
    auto right = container->rightViewController();
    ASSERT_TRUE(right);
    EXPECT_EQ(right->view()->tag(), 3);
    // The photo shows 320 × 240 at y 164, so its lower edge plus 10 is 414.
    EXPECT_FLOAT_EQ(container->centerBottom(), 414);
    // The preview's lower edge rests on centerBottom: its y is 414 − 189 = 225, and its x is 320 −
    // 284 = 36.
    EXPECT_EQ(right->view()->frame(), CGRectMake(36, 225, 284, 189));
    // 178 = 36 + 284 / 2, the preview's horizontal centre. It lies 178 − 160 = 18 to the right of
    // the window's centre.
    EXPECT_FLOAT_EQ(container->leftLimit(), 178);
    EXPECT_FLOAT_EQ(container->differenceToCenter(), 18);
    // The fill scale is min(320 / 284 ≈ 1.127, 414 / 189 ≈ 2.19), so the width limits it.
    EXPECT_FLOAT_EQ(container->previewFillScale(), std::min(320.0f / 284, 414.0f / 189));
    EXPECT_FLOAT_EQ(center().view()->transform().a, 0.95f);

    // A tap on the preview accepts it: the container is back in the centre.
    host.tap({178, 320});
    host.advance(0.6);
    // The tap is reported with the preview's tag, 3. The right panel and the preview image are
    // both released on the way back to the centre.
    EXPECT_EQ(reports->taps, std::vector<long>{3});
    EXPECT_EQ(container->state(), STATE_CENTER);
    EXPECT_FALSE(container->rightViewController());
    EXPECT_FALSE(container->previewImage());
}

// Without a left image, getLeftView logs and returns null. Once an image is set, the left panel is
// built on the first call and the same view is returned after that.
TEST_F(Container, LeftPanelIsMadeOnceAndTheCentreNeverPassesLeftOfItsPlace) {
    LogCapture log;
    EXPECT_FALSE(container->getLeftView());
    EXPECT_TRUE(log.contains("No a left image"));
    container->setLeftImage(solidImage(800, 600, {255, 0, 0, 255}));
    UIViewPtr first = container->getLeftView();
    UIViewPtr again = container->getLeftView();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->gestureRecognizers().size(), 3u);
    EXPECT_EQ(first->tag(), 2);

    container->movePanelRight();
    host.advance(0.3);
    EXPECT_EQ(container->state(), STATE_LEFT);
    // In STATE_LEFT the centre panel is moved a full window width to the right.
    EXPECT_EQ(center().view()->frame().origin.x, 320);
    // Dragging the centre panel back past its place snaps it to the middle.
    host.drag({300, 300}, {-100, 300}, 1.0, 10);
    EXPECT_TRUE(log.contains("reset center"));
    host.advance(0.3);
    EXPECT_EQ(container->state(), STATE_CENTER);
    // Returning to the centre releases the left panel's controller.
    EXPECT_FALSE(container->leftViewController());
}
