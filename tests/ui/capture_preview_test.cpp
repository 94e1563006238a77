// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/dispatch.h"
#include "platform/media/virtual_camera.h"
#include "platform/foundation/log.h"
#include "platform/testing/camera_stand_ins.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/camera_still_screen.h"
#include "platform/ui/capture_video_preview_layer.h"
#include "platform/ui/device.h"
#include "support/test_support.h"

#include <thread>

// Frames of a running session reach the view's layer through the main queue.
TEST(CapturePreview, FramesBecomeTheViewsContentsOnTheMainQueue) {
    REQUIRE_TEST_DATA("samples/chelsea.png");   // 451 × 300
    // Resetting the shared main run loop keeps work queued by earlier tests out of this one; the
    // test resets it again at the end.
    MainRunLoop::shared().reset();
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
    // The layer is built for the view, and the frames it receives become that view's layer
    // contents.
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>(view.get());
    auto session = AVCaptureSession::create();
    layer->setSession(session);
    // Giving the layer a session is what gives it a connection.
    ASSERT_TRUE(layer->connection());
    // The first virtual camera made from the sample image serves as the capture device.
    auto device = makeVirtualCameraDevices(testDataPath("samples/chelsea.png"))[0];
    session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(device, nullptr));
    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    // Polls for up to 500 × 5 ms, about 2.5 s, and drains the main queue each turn, because frames
    // only land in the view through it.
    for (int i = 0; i < 500 && !view->layer().contents(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        MainRunLoop::shared().drain();
    }
    ASSERT_TRUE(view->layer().contents());
    // The frame arrives at the image's full width of 451.
    EXPECT_EQ(view->layer().contents()->size().width, 451);

    // Aspect fit: the picture is 150.3 points wide in the middle of the view.
    struct Case {
        CGPoint p;
        CGFloat u, v;
    };
    // Points are in view coordinates and results are expected in 0…1: the centre gives (0.5, 0.5),
    // the view's corners give 0 and 1, and (100,25), a quarter of the way down, gives v = 0.25.
    // The view is 200 × 100 and the image 451 × 300, so the fit scale is 100 / 300 and the picture
    // is 451 / 3 ≈ 150.3 wide.
    const Case kCases[] = {{{100, 50}, 0.5, 0.5}, {{0, 0}, 0, 0}, {{200, 100}, 1, 1}, {{100, 25}, 0.5, 0.25}};
    for (const Case& c : kCases) {
        CGPoint d = layer->captureDevicePointOfInterestForPoint(c.p);
        EXPECT_NEAR(d.x, c.u, 1e-9);
        EXPECT_NEAR(d.y, c.v, 1e-9);
    }
    session->stopRunning();
    layer->setSession(nullptr);
    // Clearing the session drops the layer's connection.
    EXPECT_FALSE(layer->connection());
    MainRunLoop::shared().reset();
}

namespace {

// Puts a camera still screen over a root controller, without animation; the screen's callback
// counts answers and keeps the latest still.
struct StillScreenRig {
    HeadlessHost host;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<CameraStillScreen> screen;
    int answers = 0;
    UIImagePtr still;
    StillScreenRig() {
        // The shared device orientation is reset so that a value set in one test does not carry
        // into the next.
        UIDevice::currentDevice().reset();
        host.showRootViewController(root);
        // The callback captures this, so the rig must outlive the screen; the destructor drops the
        // screen before the host goes.
        screen = std::make_shared<CameraStillScreen>([this](const UIImagePtr& s) {
            ++answers;
            still = s;
        });
        root->presentViewController(screen, false);
    }
    // Teardown order: release the in-use flag, dismiss and drop the screen, pump the run loop for
    // 0.2 s so queued teardown runs, wait for dispatch queues, then clear the devices and the
    // orientation.
    ~StillScreenRig() {
        setVirtualCameraInUseElsewhere(false);
        root->dismissViewControllerAnimated(false);
        screen.reset();
        // The condition is never true, so this simply pumps for the full 0.2 s.
        pumpUntil([] { return false; }, 0.2);
        dispatchWaitForAllQueues();
        resetCaptureDevices();
        UIDevice::currentDevice().reset();
    }
    // The run loop and its clock turn while the capture threads work.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
        // The deadline is measured in wall-clock time, while each turn moves the host clock by
        // 0.02 s and sleeps 2 ms so the capture threads get to run. Returns true as soon as done()
        // holds and false once the deadline passes.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            host.advance(0.02);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

}   // namespace

TEST(CameraStill, TakesAnUprightStillAndSaysWhenTheCameraCannotBeUsed) {
    REQUIRE_TEST_DATA("samples/chelsea.png");
    auto devices = makeVirtualCameraDevices(testDataPath("samples/chelsea.png"));
    // The devices are installed before the rig builds and presents the screen.
    setCaptureDevicesForTesting(devices);
    StillScreenRig rig;
    // Waits until the camera has a frame source and the screen has appeared, so that a shutter tap
    // has something to capture.
    ASSERT_TRUE(rig.pumpUntil([&] { return devices[0]->frameSource() && rig.screen->isAppeared(); }));

    // Held upside down: the still still stands up.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortraitUpsideDown);
    // The tap is simulated by sending the touch-up-inside event straight to the shutter button.
    rig.screen->shutterButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.answers == 1; }));
    ASSERT_TRUE(rig.still);
    // Although the device is held upside down, the still comes back upright and at the image's own
    // 451 × 300.
    EXPECT_EQ(rig.still->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(rig.still->size().width, 451);
    EXPECT_EQ(rig.still->size().height, 300);

    // Another program takes the camera, and lets it go.
    setVirtualCameraInUseElsewhere(true);
    // While the camera is marked in use elsewhere, the screen shows a failure text and disables
    // the shutter; clearing the mark restores both.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.screen->failureText() == "Camera Unavailable"; }));
    EXPECT_FALSE(rig.screen->shutterButton()->isEnabled());
    setVirtualCameraInUseElsewhere(false);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.screen->failureText().empty(); }));
    EXPECT_TRUE(rig.screen->shutterButton()->isEnabled());

    // The camera is gone: the session's runtime error is shown, not a black screen.
    LogCapture log;
    devices[0]->disconnect();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.screen->failureText() == "Unable to capture media"; }));
    EXPECT_FALSE(rig.screen->shutterButton()->isEnabled());
    EXPECT_TRUE(log.contains("Camera: capture session runtime error: "));
}

TEST(CameraStill, NoCameraToAddSaysSoAtOnce) {
    // An empty device list is installed before the log capture and the rig, so the failure happens
    // while the screen is being set up.
    setCaptureDevicesForTesting({});
    LogCapture log;
    StillScreenRig rig;
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.screen->failureText() == "Unable to capture media"; }));
    EXPECT_FALSE(rig.screen->shutterButton()->isEnabled());
    // With no camera, both the on-screen text and the log line are expected.
    EXPECT_TRUE(log.contains("Could not add the camera to the session"));
}
