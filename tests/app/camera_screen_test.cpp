// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen on a headless phone with the virtual camera: set-up and
// its failures, capture and hand-back, the camera switch, focus, interruptions
// and runtime errors.
#include "acquisition/av_cam_camera_view_controller.h"
#include "acquisition/av_cam_scene.h"
#include "acquisition/redraw_upright.h"
#include "platform/foundation/log.h"
#include "platform/host/headless_host.h"
#include "platform/media/virtual_camera.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/storyboard.h"
#include "support/test_support.h"

#include <thread>

namespace {

const char* kHeic = "fixtures/portrait/astronaut-matte.heic";   // 512 × 512, matte 256 × 256
const char* kPng = "samples/chelsea.png";                       // 451 × 300

struct DelegateRecorder : AVCamDelegate {
    int made = 0, cancelled = 0;
    bool onMain = false;
    UIImagePtr image, matte;
    void imageMade(const UIImagePtr& i, const UIImagePtr& m) override {
        ++made;
        onMain = isMainThread();
        image = i;
        matte = m;
    }
    void cancelPressed() override { ++cancelled; }
};

struct CameraScreen : ::testing::Test {
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<AVCamCameraViewController> camera;
    std::shared_ptr<DelegateRecorder> recorder = std::make_shared<DelegateRecorder>();
    std::vector<AVCaptureDevicePtr> devices;

    void SetUp() override {
        UIDevice::currentDevice().reset();
        host = std::make_unique<HeadlessHost>();
        root = std::make_shared<UIViewController>();
        host->showRootViewController(root);
        registerCameraScene();
    }
    void TearDown() override {
        if (camera && root->presentedViewController()) {
            root->dismissViewControllerAnimated(false);
        }
        pumpFor(0.1);
        if (camera) dispatch_sync(camera->sessionQueue(), [] {});
        camera.reset();
        root.reset();
        pumpFor(0.05);
        dispatchWaitForAllQueues();
        AVCaptureDevice::resetDevices();
        UIDevice::currentDevice().reset();
        UIApplication::sharedApplication().reset();
        host.reset();
    }

    void useFile(const char* relative) {
        devices = makeVirtualCameraDevices(testDataPath(relative));
        AVCaptureDevice::setDevicesForTesting(devices);
    }
    // The main loop and the manual clock turn while the capture threads work.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            host->advance(0.02);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void pumpFor(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        pumpUntil([&] { return std::chrono::steady_clock::now() > until; }, seconds + 1);
    }
    void open(bool withDelegate = true) {
        camera = std::dynamic_pointer_cast<AVCamCameraViewController>(
            UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("AVCamViewController"));
        ASSERT_TRUE(camera);
        if (withDelegate) camera->setDelegate(recorder);
        root->presentViewController(camera, true);
    }
    void openRunning() {
        open();
        ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled() && camera->isAppeared(); }));
    }
    // What the session queue has done so far is done.
    void settleQueue() {
        dispatch_sync(camera->sessionQueue(), [] {});
        pumpFor(0.05);
    }
    std::shared_ptr<UIAlertController> alert() const {
        return std::dynamic_pointer_cast<UIAlertController>(camera->presentedViewController());
    }
    size_t inFlight() {
        size_t n = 0;
        dispatch_sync(camera->sessionQueue(), [&] { n = camera->inProgressPhotoCaptureDelegatesCount(); });
        return n;
    }
    AVCaptureDevicePtr currentCamera() {
        AVCaptureDevicePtr d;
        dispatch_sync(camera->sessionQueue(), [&] { d = camera->videoDeviceInput()->device(); });
        return d;
    }
};

}  // namespace

TEST_F(CameraScreen, PhotoAndMatteComeBackUprightOnTheMainQueueAndTheScreenCloses) {
    REQUIRE_TEST_DATA(kHeic);
    useFile(kHeic);
    open();
    EXPECT_FALSE(camera->photoButton()->isEnabled());
    EXPECT_FALSE(camera->cameraButton()->isEnabled());
    EXPECT_TRUE(camera->doneButton()->isEnabled());
    EXPECT_TRUE(camera->resumeButton()->isHidden());
    EXPECT_TRUE(camera->cameraUnavailableLabel()->isHidden());
    ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled() && camera->isAppeared(); }));
    EXPECT_TRUE(camera->cameraButton()->isEnabled());   // a back and a front camera
    EXPECT_TRUE(camera->isSessionRunning());
    EXPECT_EQ(camera->initialInterfaceOrientation(), UIDeviceOrientationPortrait);
    EXPECT_TRUE(camera->photoOutput()->isPortraitEffectsMatteDeliveryEnabled());
    EXPECT_EQ(currentCamera()->deviceType(), AVCaptureDeviceTypeBuiltInDualCamera);
    ASSERT_TRUE(pumpUntil([&] { return camera->previewView()->layer().contents() != nullptr; }));
    ASSERT_TRUE(camera->spinner());
    EXPECT_EQ(camera->spinner()->superview(), camera->previewView().get());

    LogCapture log;
    camera->photoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return recorder->made == 1; }));
    EXPECT_TRUE(recorder->onMain);
    ASSERT_TRUE(recorder->image);
    EXPECT_EQ(recorder->image->size().width, 512);
    EXPECT_EQ(recorder->image->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(recorder->image->scale(), 1.0);
    ASSERT_TRUE(recorder->matte);
    EXPECT_EQ(recorder->matte->size().width, 256);
    EXPECT_TRUE(log.contains("deviceOrientation=1"));
    EXPECT_TRUE(log.contains("camPos = 1"));
    EXPECT_TRUE(log.contains("mskOrientation=0"));
    EXPECT_EQ(inFlight(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
    // Gone from the screen: the session stops.
    ASSERT_TRUE(pumpUntil([&] { return !camera->session()->isRunning(); }));
}

TEST_F(CameraScreen, DeviceOrientationAndCameraPositionTagThePhotoBeforeTheRedraw) {
    REQUIRE_TEST_DATA(kPng);
    struct Case { const char* name; UIDeviceOrientation o; bool front; CGFloat width; };
    const Case kCases[] = {
        {"portrait keeps it", UIDeviceOrientationPortrait, false, 451},
        {"upside down turns it a quarter", UIDeviceOrientationPortraitUpsideDown, false, 300},
        {"face up keeps it", UIDeviceOrientationFaceUp, false, 451},
        {"landscape with the front camera", UIDeviceOrientationLandscapeLeft, true, 451},
        {"landscape right with the back camera", UIDeviceOrientationLandscapeRight, false, 451},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        useFile(kPng);
        *recorder = DelegateRecorder();
        openRunning();
        if (c.front) {
            camera->cameraButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
            ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled(); }));
            ASSERT_EQ(currentCamera()->position(), AVCaptureDevicePositionFront);
        }
        UIDevice::currentDevice().setOrientation(c.o);
        camera->photoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_TRUE(pumpUntil([&] { return recorder->made == 1; }));
        ASSERT_TRUE(recorder->image);
        EXPECT_EQ(recorder->image->size().width, c.width);
        EXPECT_EQ(recorder->image->imageOrientation(), UIImageOrientationUp);
        EXPECT_FALSE(recorder->matte);   // a plain photo has none
        UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
        ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
        dispatch_sync(camera->sessionQueue(), [] {});
        camera.reset();
    }
}

TEST(RedrawUpright, UpIsTheImageItselfOtherOrientationsStandUp) {
    // 2 × 1: a black pixel then a white one.
    std::vector<uint8_t> px = {0, 0, 0, 255, 255, 255};
    CGImageRef cg = CGImage::createCopy(2, 1, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data(), 6);
    UIImagePtr up = UIImage::imageWithCGImage(cg);
    EXPECT_EQ(redrawUpright(up), up);
    EXPECT_FALSE(redrawUpright(nullptr));
    struct Case { UIImageOrientation o; size_t w, h; uint8_t first; };
    const Case kCases[] = {{UIImageOrientationDown, 2, 1, 255}, {UIImageOrientationLeft, 1, 2, 255},
                           {UIImageOrientationRight, 1, 2, 0}, {UIImageOrientationUpMirrored, 2, 1, 255}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.o);
        UIImagePtr r = redrawUpright(UIImage::imageWithCGImage(cg, 1.0, c.o));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->imageOrientation(), UIImageOrientationUp);
        EXPECT_EQ(r->CGImage()->width(), c.w);
        EXPECT_EQ(r->CGImage()->height(), c.h);
        EXPECT_EQ(r->CGImage()->data()[0], c.first);
    }
}

TEST_F(CameraScreen, RefusedAccessShowsThePermissionAlertAtEveryAppearance) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    struct Case { AVAuthorizationStatus status; bool grant; };
    for (Case c : {Case{AVAuthorizationStatusDenied, true}, Case{AVAuthorizationStatusNotDetermined, false}}) {
        SCOPED_TRACE(c.status);
        AVCaptureDevice::setAuthorizationForTesting(c.status, c.grant);
        open();
        ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }));
        EXPECT_EQ(camera->setupResult(), setupCameraNotAuthorized);
        EXPECT_EQ(alert()->message(),
                  "Application doesn't have permission to use the camera, please change privacy settings");
        ASSERT_EQ(alert()->actions().size(), 2u);
        EXPECT_EQ(alert()->actions()[0]->title(), "OK");
        EXPECT_EQ(alert()->actions()[1]->title(), "Settings");
        std::string opened;
        UIApplication::sharedApplication().setURLOpener([&](const std::string& url) { opened = url; return true; });
        alert()->selectAction(1);
        pumpFor(0.5);
        EXPECT_EQ(opened, "app-settings:");
        EXPECT_FALSE(camera->session()->isRunning());
        EXPECT_FALSE(camera->photoButton()->isEnabled());
        camera->doneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
        settleQueue();
        camera.reset();
    }
}

TEST_F(CameraScreen, NoCameraGivesTheFailureAlertAndOnlyDoneLeaves) {
    AVCaptureDevice::setDevicesForTesting({});
    LogCapture log;
    open();
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(camera->setupResult(), setupConfigurationFailed);
    EXPECT_EQ(alert()->message(), "Unable to capture media");
    EXPECT_TRUE(log.contains("Could not create video device input: Error Domain=AVFoundationErrorDomain Code=-11814"));
    EXPECT_FALSE(camera->photoButton()->isEnabled());
    EXPECT_FALSE(camera->cameraButton()->isEnabled());
    alert()->selectAction(0);
    pumpFor(0.5);
    camera->setDelegate(nullptr);
    camera->doneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(log.contains("Done Button Pressed"));
    ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_EQ(recorder->cancelled, 0);
}

TEST_F(CameraScreen, DoneSendsCancelAndCloses) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    openRunning();
    camera->doneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(recorder->cancelled, 1);
    ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_EQ(recorder->made, 0);
}

TEST_F(CameraScreen, EscapeClosesTheAlertThenIsDone) {
    AVCaptureDevice::setDevicesForTesting({});
    LogCapture log;
    open();
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr && alert()->isAppeared(); }));
    EXPECT_TRUE(host->pressEscape()) << "the alert's OK is its cancel button";
    ASSERT_TRUE(pumpUntil([&] { return alert() == nullptr; }));
    EXPECT_EQ(root->presentedViewController(), camera);
    EXPECT_TRUE(host->pressEscape());
    EXPECT_TRUE(log.contains("Done Button Pressed"));
    EXPECT_EQ(recorder->cancelled, 1);
    ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
}

TEST_F(CameraScreen, SwitchGoesBetweenBackAndFrontAndASinglePositionKeepsTheButtonOff) {
    REQUIRE_TEST_DATA(kHeic);
    useFile(kHeic);
    openRunning();
    EXPECT_EQ(currentCamera()->position(), AVCaptureDevicePositionBack);
    camera->cameraButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(camera->cameraButton()->isEnabled());
    EXPECT_FALSE(camera->doneButton()->isEnabled());
    EXPECT_FALSE(camera->photoButton()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled(); }));
    EXPECT_EQ(currentCamera()->deviceType(), AVCaptureDeviceTypeBuiltInTrueDepthCamera);
    EXPECT_TRUE(camera->photoOutput()->isPortraitEffectsMatteDeliveryEnabled());
    EXPECT_TRUE(camera->session()->isRunning());
    camera->cameraButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled(); }));
    EXPECT_EQ(currentCamera()->position(), AVCaptureDevicePositionBack);
    root->dismissViewControllerAnimated(false);
    settleQueue();
    camera.reset();

    // One front wide-angle camera, like a desktop webcam.
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    AVCaptureDevice::setDevicesForTesting({devices[1]});
    openRunning();
    EXPECT_EQ(currentCamera(), devices[1]);
    EXPECT_FALSE(camera->cameraButton()->isEnabled());
    // A switch with nowhere to go changes nothing and gives the buttons back.
    camera->changeCamera(nullptr);
    ASSERT_TRUE(pumpUntil([&] { return camera->doneButton()->isEnabled(); }));
    EXPECT_EQ(currentCamera(), devices[1]);
}

TEST_F(CameraScreen, TapFocusesThereAndASubjectChangeGoesBackToContinuous) {
    REQUIRE_TEST_DATA(kHeic);
    useFile(kHeic);
    openRunning();
    // The tap maps through the picture's shape, known once a frame is shown.
    ASSERT_TRUE(pumpUntil([&] { return camera->previewView()->layer().contents() != nullptr; }));
    AVCaptureDevicePtr device = currentCamera();
    // The square photo fits the preview's width, in its middle.
    CGRect f = camera->previewView()->frame();
    CGPoint p = CGPointMake(f.size.width * 0.25, f.size.height / 2 + f.size.width * 0.25);
    host->tap(camera->previewView()->pointToWindow(p));
    settleQueue();
    EXPECT_EQ(device->focusMode(), AVCaptureFocusModeAutoFocus);
    EXPECT_EQ(device->exposureMode(), AVCaptureExposureModeAutoExpose);
    EXPECT_NEAR(device->focusPointOfInterest().x, 0.25, 1e-6);
    EXPECT_NEAR(device->focusPointOfInterest().y, 0.75, 1e-6);
    EXPECT_NEAR(device->exposurePointOfInterest().x, 0.25, 1e-6);
    EXPECT_TRUE(device->isSubjectAreaChangeMonitoringEnabled());

    device->subjectAreaChanged();
    settleQueue();
    EXPECT_EQ(device->focusMode(), AVCaptureFocusModeContinuousAutoFocus);
    EXPECT_EQ(device->exposureMode(), AVCaptureExposureModeContinuousAutoExposure);
    EXPECT_NEAR(device->focusPointOfInterest().x, 0.5, 1e-6);
    EXPECT_FALSE(device->isSubjectAreaChangeMonitoringEnabled());

    LogCapture log;
    device->setLockedByAnotherProcess(true);
    camera->focusWithMode(AVCaptureFocusModeAutoFocus, AVCaptureExposureModeAutoExpose, CGPointMake(0.1, 0.1), true);
    settleQueue();
    EXPECT_TRUE(log.contains("Could not lock device for configuration: "));
    EXPECT_EQ(device->focusMode(), AVCaptureFocusModeContinuousAutoFocus);
}

TEST_F(CameraScreen, InterruptionsShowTheResumeButtonOrTheLabelUntilTheyEnd) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    openRunning();
    struct Case { long reason; bool button, label; };
    const Case kCases[] = {{1, false, false}, {2, true, false}, {3, true, false}, {4, false, true}, {5, false, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.reason);
        LogCapture log;
        camera->session()->interrupt(static_cast<AVCaptureSessionInterruptionReason>(c.reason));
        pumpFor(0.4);
        EXPECT_TRUE(log.contains("Capture session was interrupted with reason " + std::to_string(c.reason)));
        EXPECT_EQ(!camera->resumeButton()->isHidden(), c.button);
        EXPECT_EQ(!camera->cameraUnavailableLabel()->isHidden(), c.label);
        if (c.button) {
            EXPECT_EQ(camera->resumeButton()->alpha(), 1);
        }
        EXPECT_FALSE(camera->photoButton()->isEnabled());
        camera->session()->endInterruption();
        ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled(); }));
        pumpFor(0.4);
        EXPECT_TRUE(log.contains("Capture session interruption ended"));
        EXPECT_TRUE(camera->resumeButton()->isHidden());
        EXPECT_TRUE(camera->cameraUnavailableLabel()->isHidden());
    }
}

TEST_F(CameraScreen, MediaServicesResetRestartsOtherErrorsOfferTheResumeButton) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    openRunning();
    LogCapture log;
    camera->session()->runtimeError(AVErrorMediaServicesWereReset, "reset");
    ASSERT_TRUE(pumpUntil([&] { return camera->session()->isRunning() && camera->photoButton()->isEnabled(); }));
    EXPECT_TRUE(log.contains("Capture session runtime error: Error Domain=AVFoundationErrorDomain Code=-11819"));
    EXPECT_TRUE(camera->resumeButton()->isHidden());

    // The camera unplugged: the resume button, and a resume that fails says so.
    currentCamera()->disconnect();
    ASSERT_TRUE(pumpUntil([&] { return !camera->resumeButton()->isHidden(); }));
    EXPECT_FALSE(camera->photoButton()->isEnabled());
    camera->resumeButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), "AVCam");
    EXPECT_EQ(alert()->message(), "Unable to resume");
    EXPECT_FALSE(camera->resumeButton()->isHidden());
}

TEST_F(CameraScreen, ManualResumeAfterAnErrorHidesTheButton) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    openRunning();
    camera->session()->runtimeError(AVErrorDeviceWasDisconnected, "gone for a moment");
    ASSERT_TRUE(pumpUntil([&] { return !camera->resumeButton()->isHidden(); }));
    camera->resumeButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return camera->resumeButton()->isHidden(); }));
    EXPECT_TRUE(camera->session()->isRunning());
    EXPECT_FALSE(alert());
}

TEST_F(CameraScreen, ACaptureWithoutPhotoDataHandsNothingBack) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    openRunning();
    LogCapture log;
    camera->session()->stopRunning();   // the output then has no picture to take
    camera->photoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return log.contains("camPos = 1"); }));
    pumpFor(0.2);
    EXPECT_TRUE(log.contains("Error capturing photo: "));
    EXPECT_EQ(recorder->made, 0);
    EXPECT_EQ(root->presentedViewController(), camera);
    EXPECT_EQ(inFlight(), 0u);
}
