// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen on a headless phone with the virtual camera: set-up and
// its failures, capture and hand-back, the camera switch, focus, interruptions
// and runtime errors.
#include "acquisition/av_cam_camera_view_controller.h"
#include "acquisition/av_cam_scene.h"
#include "acquisition/redraw_upright.h"
#include "platform/foundation/log.h"
#include "platform/media/system_pressure.h"
#include "platform/media/virtual_camera.h"
#include "platform/testing/camera_stand_ins.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/storyboard.h"
#include "platform/graphics/image.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <thread>

namespace {

// The virtual camera built from this file offers a back and a front camera: the tests below find a
// dual camera at the back, a TrueDepth camera at the front, and the photo's matte turned on. Paths
// are relative to the test data and go through testDataPath.
const char* kHeic = "fixtures/portrait/astronaut-matte.heic";      // 512 × 512, matte 256 × 256
// A photo with no matte. Its devices are also used one at a time, and the second of them,
// devices[1], stands alone as the only front camera in the switch test.
const char* kPng = "samples/chelsea.png";                          // 451 × 300
// Read only as a reference: its centroid says where the subject stands, so a matte that came back
// turned or flipped can be caught.
const char* kMattePng = "fixtures/portrait/astronaut-matte.png";   // the HEIC's matte, upright

// Mean absolute difference of the first channel, or of the three colour
// channels, of two images of the same pixel size; 255 when they differ in size.
double meanDifference(const UIImagePtr& a, const UIImagePtr& b) {
    // Both images and their CGImages must be non-null, because they are dereferenced at once.
    // Example: two 2 × 1 RGB images that differ by 6 in one channel of one pixel give 6 / (2 × 1 ×
    // 3) = 1.0.
    const CGImage& x = *a->CGImage();
    const CGImage& y = *b->CGImage();
    if (x.width() != y.width() || x.height() != y.height()) return 255;
    // A grey image limits the comparison to one channel, and alpha is never compared. RGBA against
    // RGB gives 3 channels; grey against RGB gives 1, the first byte of each pixel.
    size_t channels = std::min<size_t>({x.bytesPerPixel(), y.bytesPerPixel(), 3});
    double sum = 0;
    // Pixels are found through bytesPerRow and bytesPerPixel, so row padding and layouts that
    // differ between the two images do not skew the sum.
    for (size_t r = 0; r < x.height(); ++r)
        for (size_t c = 0; c < x.width(); ++c)
            for (size_t k = 0; k < channels; ++k)
                sum += std::abs(int(x.data()[r * x.bytesPerRow() + c * x.bytesPerPixel() + k]) -
                                int(y.data()[r * y.bytesPerRow() + c * y.bytesPerPixel() + k]));
    // Divided by pixels times channels, so the result stays on the 0–255 scale whatever the
    // channel count, and the thresholds below of 4 and 2 are per channel value.
    return sum / double(x.width() * x.height() * channels);
}

// The matte's centre of weight, as fractions of its width and height.
CGPoint centroid(const UIImagePtr& matte) {
    // Only the first byte of each pixel is read. That byte is taken as the weight, from 0 for
    // background to 255 for the subject.
    const CGImage& m = *matte->CGImage();
    double sx = 0, sy = 0, sw = 0;
    for (size_t r = 0; r < m.height(); ++r)
        for (size_t c = 0; c < m.width(); ++c) {
            double w = m.data()[r * m.bytesPerRow() + c * m.bytesPerPixel()];
            // Pixel centres are used, not corners. Example: in a 2 × 1 matte where only the right
            // pixel is 255, sx = 255 × 1.5 and sw = 255, so x = 1.5 / 2 = 0.75 and y = 0.5 / 1 =
            // 0.5.
            sx += w * (c + 0.5);
            sy += w * (r + 0.5);
            sw += w;
        }
    // An all-zero matte has no centre. It returns (-1, -1), which lies outside the 0–1 range, so
    // the EXPECT_NEAR checks fail and nothing is divided by zero.
    if (sw == 0) return CGPointMake(-1, -1);
    return CGPointMake(sx / sw / double(m.width()), sy / sw / double(m.height()));
}

// A camera whose picture the test changes, as a scene in front of it changes.
struct ScenePlayer : CaptureFrameSource {
    // Guards frame. read runs on a capture thread while show is called from the test's thread.
    std::mutex mutex;
    // Each player starts on a flat picture at level 60. Moving to another level is the scene
    // change that the focus tests wait for.
    CGImageRef frame = sceneFrame(60);
    // Opening always succeeds and leaves the error text untouched.
    OpenResult open(std::string&) override { return OpenResult::Opened; }
    bool read(CGImageRef& out) override {
        // The pause comes before the lock is taken, so show is never held up for the whole frame
        // time.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));   // a camera's frame rate
        std::lock_guard<std::mutex> lock(mutex);
        // Hands out the current frame handle and always reports success, so the stream never ends
        // on its own.
        out = frame;
        return true;
    }
    void close() override {}
    // Replaces the whole picture with one of another flat level. The next read returns the new
    // frame.
    void show(uint8_t level) {
        std::lock_guard<std::mutex> lock(mutex);
        frame = sceneFrame(level);
    }
    // A 64 × 48 RGB frame with every byte set to level: 9216 bytes in rows of 192, with no
    // padding. Example: sceneFrame(200) gives 9216 bytes of 200.
    static CGImageRef sceneFrame(uint8_t level) {
        std::vector<uint8_t> px(64 * 48 * 3, level);
        return CGImage::createCopy(64, 48, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data(), 64 * 3);
    }
};

// A device fed by the player. It supports points of interest and both the one-shot and the
// continuous modes for focus and exposure, which a tap and its reset need.
AVCaptureDevicePtr sceneCamera(const std::shared_ptr<ScenePlayer>& player, AVCaptureDevicePosition position) {
    AVCaptureDevice::Description d;
    // The id, which doubles as the shown name, depends only on the position, so the back and front
    // devices can be told apart.
    d.uniqueID = position == AVCaptureDevicePositionBack ? "scene-back" : "scene-front";
    d.localizedName = d.uniqueID;
    d.position = position;
    d.pointsOfInterest = true;
    d.focusModes = {AVCaptureFocusModeAutoFocus, AVCaptureFocusModeContinuousAutoFocus};
    d.exposureModes = {AVCaptureExposureModeAutoExpose, AVCaptureExposureModeContinuousAutoExposure};
    return std::make_shared<AVCaptureDevice>(d, player);
}

// Counts what the camera screen hands to its delegate.
struct DelegateRecorder : AVCamDelegate {
    // made counts imageMade calls and cancelled counts Done presses. The tests wait for made to
    // reach 1.
    int made = 0, cancelled = 0;
    // Set on each hand-back, so it reflects the thread of the most recent call only.
    bool onMain = false;
    UIImagePtr image, matte;
    // Keeps the latest image and matte. For a photo without one the matte is null.
    void imageMade(const UIImagePtr& i, const UIImagePtr& m) override {
        ++made;
        onMain = isMainThread();
        image = i;
        matte = m;
    }
    void cancelPressed() override { ++cancelled; }
};

// Each test presents the storyboard's camera screen from a plain root controller on a headless
// host, after installing the capture devices it wants. TearDown then undoes every process-wide
// override.
struct CameraScreen : ::testing::Test {
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<AVCamCameraViewController> camera;
    // One object per test. Cases reset it in place with *recorder = DelegateRecorder(), so the
    // screen they open next receives the same object, with its counts and images cleared.
    std::shared_ptr<DelegateRecorder> recorder = std::make_shared<DelegateRecorder>();
    // Kept so tests can reach a single device. devices[0] is the back camera the screen starts on
    // and devices[1] the front one.
    std::vector<AVCaptureDevicePtr> devices;

    // Device state is cleared before the host starts, and the root is shown before anything is
    // presented over it.
    void SetUp() override {
        UIDevice::currentDevice().reset();
        host = std::make_unique<HeadlessHost>();
        root = std::make_shared<UIViewController>();
        host->showRootViewController(root);
        registerCameraScene();
    }
    // The order matters. Dismiss, then pump so the dismissal's work runs. Then drain the session
    // queue while the controller still exists, so no queued block finds it gone, and only then
    // drop it. The global switches go back to their defaults last.
    void TearDown() override {
        if (camera && root->presentedViewController()) {
            root->dismissViewControllerAnimated(false);
        }
        pumpFor(0.1);
        // dispatch_sync with an empty block returns only once the blocks queued before it have
        // run.
        if (camera) dispatch_sync(camera->sessionQueue(), [] {});
        camera.reset();
        root.reset();
        pumpFor(0.05);
        dispatchWaitForAllQueues();
        setVirtualCameraInUseElsewhere(false);
        setThermalZoneRoot("");
        resetCaptureDevices();
        UIDevice::currentDevice().reset();
        UIApplication::sharedApplication().reset();
        host.reset();
    }

    // Builds virtual camera devices from one test file and installs them for the screens opened
    // next. They are also kept in devices for tests that pick one.
    void useFile(const char* relative) {
        devices = makeVirtualCameraDevices(testDataPath(relative));
        setCaptureDevicesForTesting(devices);
    }
    // The main loop and the manual clock turn while the capture threads work.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
        // The limit is wall time, so advancing the manual clock never shortens it.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            host->advance(0.02);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Runs the loop for a stretch of real time. The limit is one second longer, so the condition
    // ends it and the result can be ignored.
    void pumpFor(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        pumpUntil([&] { return std::chrono::steady_clock::now() > until; }, seconds + 1);
    }
    // The screen comes from the "Main" storyboard, as in the app. An ASSERT in a void helper
    // returns from the helper only, not from the calling test.
    void open(bool withDelegate = true) {
        camera = std::dynamic_pointer_cast<AVCamCameraViewController>(
            UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("AVCamViewController"));
        ASSERT_TRUE(camera);
        if (withDelegate) camera->setDelegate(recorder);
        root->presentViewController(camera, true);
    }
    // Ready means both that configuration has finished, shown by the photo button being enabled,
    // and that the animated presentation has finished.
    void openRunning() {
        open();
        ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled() && camera->isAppeared(); }));
    }
    // After a capture: the device upright again, the screen gone, its queue done.
    void holdUprightAndLetTheScreenGo() {
        // Puts the hold back to portrait for the next case. It then waits for the screen to close
        // itself after the hand-back and drains its queue before releasing it.
        UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
        ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
        dispatch_sync(camera->sessionQueue(), [] {});
        camera.reset();
    }
    // What the session queue has done so far is done.
    void settleQueue() {
        // The pump after the drain lets main-queue work posted from the session queue run as well.
        dispatch_sync(camera->sessionQueue(), [] {});
        pumpFor(0.05);
    }
    // Null while nothing is presented over the screen, or while what is presented is not an alert.
    std::shared_ptr<UIAlertController> alert() const {
        return std::dynamic_pointer_cast<UIAlertController>(camera->presentedViewController());
    }
    // Read on the session queue, so the count is ordered after the queue's own changes to it.
    size_t inFlight() {
        size_t n = 0;
        dispatch_sync(camera->sessionQueue(), [&] { n = camera->inProgressPhotoCaptureDelegatesCount(); });
        return n;
    }
    // A tap in the middle of the live picture.
    void tapPreview() {
        // A frame must be shown first, because the tap is mapped through the picture's shape. The
        // tap lands at the centre of the preview, converted to window coordinates.
        ASSERT_TRUE(pumpUntil([&] { return camera->previewView()->layer().contents() != nullptr; }));
        CGRect f = camera->previewView()->frame();
        host->tap(camera->previewView()->pointToWindow(CGPointMake(f.size.width / 2, f.size.height / 2)));
        settleQueue();
    }
    // Read on the session queue, where the input is changed during a camera switch.
    AVCaptureDevicePtr currentCamera() {
        AVCaptureDevicePtr d;
        dispatch_sync(camera->sessionQueue(), [&] { d = camera->videoDeviceInput()->device(); });
        return d;
    }
};

}   // namespace

TEST_F(CameraScreen, PhotoAndMatteComeBackUprightOnTheMainQueueAndTheScreenCloses) {
    REQUIRE_TEST_DATA(kHeic);
    useFile(kHeic);
    open();
    // Before the session queue has configured the session, taking a photo and switching camera are
    // off, but Done can already close the screen.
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
    // The spinner is laid over the preview itself.
    EXPECT_EQ(camera->spinner()->superview(), camera->previewView().get());

    // Capture starts only now, so the lines checked below come from this photo alone.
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
    // The log lines of the capture path for a portrait hold with the back camera. Other tests wait
    // on the camPos line as the sign that a capture was handled.
    EXPECT_TRUE(log.contains("deviceOrientation=1"));
    EXPECT_TRUE(log.contains("camPos = 1"));
    EXPECT_TRUE(log.contains("mskOrientation=0"));
    // Once the result has been handed back, no capture delegate is left in flight.
    EXPECT_EQ(inFlight(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
    // Gone from the screen: the session stops.
    ASSERT_TRUE(pumpUntil([&] { return !camera->session()->isRunning(); }));
}

// Each case opens a new screen, switches to the front camera when asked, sets the hold just before
// the press, and compares what comes back with the file decoded directly.
TEST_F(CameraScreen, EveryHoldAndBothCamerasGiveAnUprightPhotoWithTheMatteOverTheSubject) {
    REQUIRE_TEST_DATA(kHeic);
    REQUIRE_TEST_DATA(kMattePng);
    LoadedPhoto fixture = loadPhotoFile(testDataPath(kHeic));
    UIImagePtr fixtureMatte = UIImage::imageWithContentsOfFile(testDataPath(kMattePng));
    ASSERT_TRUE(fixture.image && fixture.portraitMatte && fixtureMatte);
    // The reference point for every case: the upright matte's centre of weight.
    const CGPoint subject = centroid(fixtureMatte);
    // The subject stands off the middle, so a turned matte moves its centroid.
    ASSERT_GT(std::hypot(subject.x - 0.5, subject.y - 0.5), 0.05);
    // name is the trace label, o the hold, front whether to switch cameras, and logged the line
    // the capture must write.
    struct Case {
        const char* name;
        UIDeviceOrientation o;
        bool front;
        const char* logged;
    };
    // Four holds on both cameras, plus face up and unknown. Those last two expect the decoded
    // orientation and the portrait hold of the appearance.
    const Case kCases[] = {
        {"portrait, back", UIDeviceOrientationPortrait, false, "deviceOrientation=1"},
        {"portrait, front", UIDeviceOrientationPortrait, true, "deviceOrientation=1"},
        {"upside down, back: photo left, matte right", UIDeviceOrientationPortraitUpsideDown, false,
         "deviceOrientation=2"},
        {"upside down, front", UIDeviceOrientationPortraitUpsideDown, true, "deviceOrientation=2"},
        {"landscape left, back: up", UIDeviceOrientationLandscapeLeft, false, "deviceOrientation=3"},
        {"landscape left, front: down", UIDeviceOrientationLandscapeLeft, true, "deviceOrientation=3"},
        {"landscape right, back: down", UIDeviceOrientationLandscapeRight, false, "deviceOrientation=4"},
        {"landscape right, front: up", UIDeviceOrientationLandscapeRight, true, "deviceOrientation=4"},
        {"face up keeps the decoded orientation", UIDeviceOrientationFaceUp, false, "deviceOrientation=5"},
        {"unknown falls back to the appearance's", UIDeviceOrientationUnknown, false, "deviceOrientation=1"},
    };
    useFile(kHeic);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        *recorder = DelegateRecorder();
        openRunning();
        if (c.front) {
            camera->cameraButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
            ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled(); }));
            ASSERT_EQ(currentCamera()->position(), AVCaptureDevicePositionFront);
        }
        LogCapture log;
        // Set after the screen is running, so it is read at capture time and not at set-up.
        UIDevice::currentDevice().setOrientation(c.o);
        camera->photoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_TRUE(pumpUntil([&] { return recorder->made == 1; }));
        EXPECT_TRUE(log.contains(c.logged));
        ASSERT_TRUE(recorder->image && recorder->matte);
        EXPECT_EQ(recorder->image->imageOrientation(), UIImageOrientationUp);
        EXPECT_EQ(recorder->matte->imageOrientation(), UIImageOrientationUp);
        // JPEG leaves a little noise; a turned photo differs by tens.
        EXPECT_LT(meanDifference(recorder->image, fixture.image), 4.0);
        // The matte must come back even closer to the decoded matte than the photo to the decoded
        // photo.
        EXPECT_LT(meanDifference(recorder->matte, fixture.portraitMatte), 2.0);
        // A matte turned against the photo would move its centre by at least the 0.05 checked
        // above, far beyond 0.01.
        CGPoint at = centroid(recorder->matte);
        EXPECT_NEAR(at.x, subject.x, 0.01);
        EXPECT_NEAR(at.y, subject.y, 0.01);
        // Stops the loop if the helper's ASSERT failed, instead of opening the next case over a
        // screen that is still up.
        ASSERT_NO_FATAL_FAILURE(holdUprightAndLetTheScreenGo());
    }
}

// Without a matte the path must still turn the photo upright and hand back a null matte.
TEST_F(CameraScreen, PlainPhotoComesBackUprightWithoutMatteInEveryHold) {
    REQUIRE_TEST_DATA(kPng);
    UIImagePtr original = UIImage::imageWithContentsOfFile(testDataPath(kPng));
    useFile(kPng);
    for (UIDeviceOrientation o : {UIDeviceOrientationPortraitUpsideDown, UIDeviceOrientationLandscapeRight}) {
        SCOPED_TRACE(o);
        *recorder = DelegateRecorder();
        openRunning();
        UIDevice::currentDevice().setOrientation(o);
        camera->photoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_TRUE(pumpUntil([&] { return recorder->made == 1; }));
        ASSERT_TRUE(recorder->image);
        // 451 is the file's width. In the landscape-right hold, a photo left turned would measure
        // 300.
        EXPECT_EQ(recorder->image->size().width, 451);
        EXPECT_LT(meanDifference(recorder->image, original), 4.0);
        EXPECT_FALSE(recorder->matte);   // a plain photo has none
        ASSERT_NO_FATAL_FAILURE(holdUprightAndLetTheScreenGo());
    }
}

TEST_F(CameraScreen, PhotoSettingsAskForQualityAndTheMatte) {
    REQUIRE_TEST_DATA(kHeic);
    useFile(kHeic);
    openRunning();
    EXPECT_EQ(camera->photoOutput()->maxPhotoQualityPrioritization(), AVCapturePhotoQualityPrioritizationQuality);
    auto settings = std::make_shared<AVCapturePhotoSettingsPtr>();
    // The hook keeps the settings of each capture. The lambda owns a copy of the shared pointer,
    // so it writes into storage that stays alive however long the hook is kept.
    observePhotoSettingsForTesting(*camera->photoOutput(),
                                   [settings](const AVCapturePhotoSettingsPtr& s) { *settings = s; });
    camera->photoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return recorder->made == 1; }));
    ASSERT_TRUE(*settings);
    EXPECT_EQ((*settings)->photoQualityPrioritization(), AVCapturePhotoQualityPrioritizationQuality);
    EXPECT_TRUE((*settings)->isPortraitEffectsMatteDeliveryEnabled());
    EXPECT_TRUE((*settings)->isHighResolutionPhotoEnabled());
}

// With no delegate the capture still runs to the end, as the log shows, but its result goes
// nowhere and the screen stays presented.
TEST_F(CameraScreen, AResultAfterTheDelegateWentIsDroppedAndTheScreenStays) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    openRunning();
    LogCapture log;
    camera->setDelegate(nullptr);
    recorder.reset();
    camera->photoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // The log line and an empty in-flight count are waited for together, because the line alone
    // can appear before the capture delegate is let go.
    ASSERT_TRUE(pumpUntil([&] { return log.contains("camPos = 1") && inFlight() == 0; }));
    settleQueue();
    EXPECT_EQ(root->presentedViewController(), camera);
}

// A 2 × 1 strip, black then white, makes every orientation visible in the first byte and in the
// swapped width and height.
TEST(RedrawUpright, UpIsTheImageItselfOtherOrientationsStandUp) {
    // 2 × 1: a black pixel then a white one.
    std::vector<uint8_t> px = {0, 0, 0, 255, 255, 255};
    CGImageRef cg = CGImage::createCopy(2, 1, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data(), 6);
    UIImagePtr up = UIImage::imageWithCGImage(cg);
    // An upright image is returned as the same object, not a copy.
    EXPECT_EQ(redrawUpright(up), up);
    EXPECT_FALSE(redrawUpright(nullptr));
    struct Case {
        UIImageOrientation o;
        size_t w, h;
        uint8_t first;
    };
    // Down and UpMirrored keep 2 × 1 with white first. Left and Right swap to 1 × 2, starting with
    // white for Left and black for Right.
    const Case kCases[] = {{UIImageOrientationDown, 2, 1, 255},
                           {UIImageOrientationLeft, 1, 2, 255},
                           {UIImageOrientationRight, 1, 2, 0},
                           {UIImageOrientationUpMirrored, 2, 1, 255}};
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

// Both a status already denied and a question answered with a refusal end in
// setupCameraNotAuthorized, with the same two-button alert. In the denied case, the grant flag
// plays no part in the outcome.
TEST_F(CameraScreen, RefusedAccessShowsThePermissionAlertAtEveryAppearance) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    struct Case {
        AVAuthorizationStatus status;
        bool grant;
    };
    for (Case c : {Case{AVAuthorizationStatusDenied, true}, Case{AVAuthorizationStatusNotDetermined, false}}) {
        SCOPED_TRACE(c.status);
        setCaptureAuthorizationForTesting(c.status, c.grant);
        open();
        ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }));
        EXPECT_EQ(camera->setupResult(), setupCameraNotAuthorized);
        EXPECT_EQ(alert()->message(),
                  "Application doesn't have permission to use the camera, please change privacy settings");
        ASSERT_EQ(alert()->actions().size(), 2u);
        EXPECT_EQ(alert()->actions()[0]->title(), "OK");
        EXPECT_EQ(alert()->actions()[1]->title(), "Settings");
        std::string opened;
        // Records the URL instead of opening it. Settings is the second action, index 1.
        UIApplication::sharedApplication().setURLOpener(
            [&](const std::string& url, const UIApplication::URLOpenCompletion&) { opened = url; });
        alert()->selectAction(1);
        ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
        EXPECT_EQ(opened, "app-settings:");
        // With access refused the session is never started and no photo can be taken.
        EXPECT_FALSE(camera->session()->isRunning());
        EXPECT_FALSE(camera->photoButton()->isEnabled());
        camera->doneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
        settleQueue();
        camera.reset();
    }
}

// An empty device list makes configuration fail, and the failure is reported both in the log and
// in the alert.
TEST_F(CameraScreen, NoCameraGivesTheFailureAlertAndOnlyDoneLeaves) {
    setCaptureDevicesForTesting({});
    LogCapture log;
    open();
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(camera->setupResult(), setupConfigurationFailed);
    EXPECT_EQ(alert()->message(), "Unable to capture media");
    EXPECT_TRUE(log.contains("Could not create video device input: Error Domain=AVFoundationErrorDomain Code=-11814"));
    EXPECT_FALSE(camera->photoButton()->isEnabled());
    EXPECT_FALSE(camera->cameraButton()->isEnabled());
    alert()->selectAction(0);
    ASSERT_TRUE(pumpUntil([&] { return alert() == nullptr; }));
    // The delegate is removed first, so the zero cancel count below shows that Done still closes
    // the screen when no one listens.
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
    // Checked before any pump: Done tells the delegate at once, on the main thread.
    EXPECT_EQ(recorder->cancelled, 1);
    ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_EQ(recorder->made, 0);
}

TEST_F(CameraScreen, EscapeClosesTheAlertThenIsDone) {
    setCaptureDevicesForTesting({});
    LogCapture log;
    open();
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr && alert()->isAppeared(); }));
    // The first Escape closes only the alert. The second one acts as Done, logging and sending
    // cancel.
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
    // During a switch all three buttons are off until the session queue has put the new input in
    // place. The photo button coming back marks the end.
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
    // Only the front camera is left, so there is nothing to switch to and the switch button stays
    // off.
    setCaptureDevicesForTesting({devices[1]});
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
    // The photo spans the preview's width W and a band of height W around its middle. So x = W/4
    // maps to 0.25, and y = H/2 + W/4 maps to (W/4 + W/2) / W = 0.75.
    CGPoint p = CGPointMake(f.size.width * 0.25, f.size.height / 2 + f.size.width * 0.25);
    host->tap(camera->previewView()->pointToWindow(p));
    settleQueue();
    EXPECT_EQ(device->focusMode(), AVCaptureFocusModeAutoFocus);
    EXPECT_EQ(device->exposureMode(), AVCaptureExposureModeAutoExpose);
    EXPECT_NEAR(device->focusPointOfInterest().x, 0.25, 1e-6);
    EXPECT_NEAR(device->focusPointOfInterest().y, 0.75, 1e-6);
    EXPECT_NEAR(device->exposurePointOfInterest().x, 0.25, 1e-6);
    // A tap arms the subject-change watch, so a later change can undo the fixed point.
    EXPECT_TRUE(device->isSubjectAreaChangeMonitoringEnabled());

    // A subject change returns focus and exposure to continuous at the centre, 0.5, and turns the
    // watch off again.
    device->subjectAreaChanged();
    settleQueue();
    EXPECT_EQ(device->focusMode(), AVCaptureFocusModeContinuousAutoFocus);
    EXPECT_EQ(device->exposureMode(), AVCaptureExposureModeContinuousAutoExposure);
    EXPECT_NEAR(device->focusPointOfInterest().x, 0.5, 1e-6);
    EXPECT_FALSE(device->isSubjectAreaChangeMonitoringEnabled());

    LogCapture log;
    // When the device cannot be locked, the request is logged and dropped, and the mode from
    // before stays.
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
    struct Case {
        long reason;
        bool button, label;
    };
    // Reasons 2 and 3 show the resume button, reason 4 shows the label, and 1 and 5 show neither.
    // Every reason turns the photo button off.
    const Case kCases[] = {{1, false, false}, {2, true, false}, {3, true, false}, {4, false, true}, {5, false, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.reason);
        LogCapture log;
        // The raw number is cast to the enum, so the log line can be matched by that number.
        camera->session()->interrupt(static_cast<AVCaptureSessionInterruptionReason>(c.reason));
        // Shown ones fade in to full; the stopped session turns the photo button off.
        auto shownFully = [](const std::shared_ptr<UIView>& v) { return !v->isHidden() && v->alpha() == 1; };
        // Waits for the log line, the disabled photo button and, where a case expects them, the
        // button or label faded in to full alpha.
        ASSERT_TRUE(pumpUntil([&] {
            return log.contains("Capture session was interrupted with reason " + std::to_string(c.reason)) &&
                   !camera->photoButton()->isEnabled() && (!c.button || shownFully(camera->resumeButton())) &&
                   (!c.label || shownFully(camera->cameraUnavailableLabel()));
        }));
        EXPECT_EQ(!camera->resumeButton()->isHidden(), c.button);
        EXPECT_EQ(!camera->cameraUnavailableLabel()->isHidden(), c.label);
        camera->session()->endInterruption();
        // When the interruption ends, everything returns: photo button on, button and label
        // hidden.
        ASSERT_TRUE(pumpUntil([&] {
            return camera->photoButton()->isEnabled() && camera->resumeButton()->isHidden() &&
                   camera->cameraUnavailableLabel()->isHidden();
        }));
        EXPECT_TRUE(log.contains("Capture session interruption ended"));
    }
}

TEST_F(CameraScreen, MediaServicesResetRestartsOtherErrorsOfferTheResumeButton) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    openRunning();
    LogCapture log;
    camera->session()->runtimeError(AVErrorMediaServicesWereReset, "reset");
    // A media-services reset on a running session restarts it by itself, without showing the
    // resume button.
    ASSERT_TRUE(pumpUntil([&] { return camera->session()->isRunning() && camera->photoButton()->isEnabled(); }));
    EXPECT_TRUE(log.contains("Capture session runtime error: Error Domain=AVFoundationErrorDomain Code=-11819"));
    EXPECT_TRUE(camera->resumeButton()->isHidden());

    // The camera unplugged: the resume button, and a resume that fails says so.
    currentCamera()->disconnect();
    // Unplugged, the session stops. It offers resume instead of restarting on its own.
    ASSERT_TRUE(pumpUntil([&] { return !camera->resumeButton()->isHidden(); }));
    EXPECT_FALSE(camera->photoButton()->isEnabled());
    camera->resumeButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // Resuming with no camera fails, and the failure comes back as an alert while the button stays
    // shown.
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), "AVCam");
    EXPECT_EQ(alert()->message(), "Unable to resume");
    EXPECT_FALSE(camera->resumeButton()->isHidden());
}

TEST_F(CameraScreen, ManualResumeAfterAnErrorHidesTheButton) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    openRunning();
    // The device is still there, so a manual resume succeeds, hides the button and raises no
    // alert.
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
    // The camPos line shows the capture path ran. The error line follows it, no result is handed
    // back, the screen stays and nothing is left in flight.
    ASSERT_TRUE(pumpUntil([&] { return log.contains("camPos = 1"); }));
    EXPECT_TRUE(log.contains("Error capturing photo: "));
    EXPECT_EQ(recorder->made, 0);
    EXPECT_EQ(root->presentedViewController(), camera);
    EXPECT_EQ(inFlight(), 0u);
}

TEST_F(CameraScreen, ConfigurationWaitsForTheAccessAnswer) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    for (bool grant : {true, false}) {
        SCOPED_TRACE(grant);
        setCaptureAuthorizationForTesting(AVAuthorizationStatusNotDetermined, grant);
        // Holds the access question open, so configuration, queued behind it, cannot start until
        // the hold is released.
        holdCaptureAccessAnswersForTesting(true);
        open();
        ASSERT_TRUE(pumpUntil([&] { return camera->isAppeared(); }));
        // The question is open: the session queue holds the configuration.
        EXPECT_TRUE(camera->session()->inputs().empty());
        EXPECT_FALSE(alert());
        holdCaptureAccessAnswersForTesting(false);
        if (grant) {
            ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled(); }));
            // Granted: configuration goes ahead and adds the one video input.
            EXPECT_EQ(camera->session()->inputs().size(), 1u);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }));
            // Refused: no input is added, and the alert must be closed before Done.
            EXPECT_EQ(camera->setupResult(), setupCameraNotAuthorized);
            EXPECT_TRUE(camera->session()->inputs().empty());
            alert()->selectAction(0);
            ASSERT_TRUE(pumpUntil([&] { return alert() == nullptr; }));
        }
        camera->doneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
        settleQueue();
        camera.reset();
    }
}

TEST_F(CameraScreen, ACameraTakenElsewhereShowsResumeAndItsReturnHidesItAndRuns) {
    REQUIRE_TEST_DATA(kPng);
    useFile(kPng);
    LogCapture log;
    // Taken before the screen opens: interrupted at the start.
    setVirtualCameraInUseElsewhere(true);
    open();
    ASSERT_TRUE(pumpUntil([&] { return !camera->resumeButton()->isHidden() && camera->isAppeared(); }));
    EXPECT_TRUE(log.contains("Capture session was interrupted with reason 3"));
    EXPECT_FALSE(camera->photoButton()->isEnabled());
    setVirtualCameraInUseElsewhere(false);
    ASSERT_TRUE(pumpUntil([&] { return camera->resumeButton()->isHidden() && camera->photoButton()->isEnabled(); }));
    EXPECT_TRUE(log.contains("Capture session interruption ended"));
    EXPECT_TRUE(camera->session()->isRunning());

    // Taken while running, and let go.
    setVirtualCameraInUseElsewhere(true);
    ASSERT_TRUE(pumpUntil([&] { return !camera->resumeButton()->isHidden() && !camera->photoButton()->isEnabled(); }));
    setVirtualCameraInUseElsewhere(false);
    ASSERT_TRUE(pumpUntil([&] { return camera->resumeButton()->isHidden() && camera->photoButton()->isEnabled(); }));

    // The screen's record still says not running (the start was interrupted):
    // a media-services reset offers the resume button instead of restarting.
    camera->session()->runtimeError(AVErrorMediaServicesWereReset, "reset");
    // The drain waits until the reset's handling on the session queue has finished, so not running
    // is its outcome and not a state in between.
    ASSERT_TRUE(pumpUntil([&] { return !camera->resumeButton()->isHidden(); }));
    settleQueue();
    EXPECT_FALSE(camera->session()->isRunning());
}

TEST_F(CameraScreen, ShutdownPressureFromTheThermalZonesStopsTheSessionUntilItCools) {
    REQUIRE_TEST_DATA(kPng);
    TempDir dir;
    // The host's pressure is read from the thermal zone files under this root. The reading written
    // first lets the session run.
    dir.write("thermal_zone0/temp", "40000\n");
    setThermalZoneRoot(dir.path());
    useFile(kPng);
    openRunning();
    LogCapture log;
    // The higher reading raises the pressure to the shutdown level, and the session stops with
    // interruption reason 5.
    dir.write("thermal_zone0/temp", "106000\n");
    ASSERT_TRUE(
        pumpUntil([&] { return log.contains("Session stopped running due to shutdown system pressure level."); }));
    EXPECT_TRUE(log.contains("Capture session was interrupted with reason 5"));
    ASSERT_TRUE(pumpUntil([&] { return !camera->photoButton()->isEnabled(); }));
    EXPECT_EQ(currentCamera()->systemPressureState().level, AVCaptureSystemPressureLevelShutdown);
    // Neither the button nor the label: the reason is the machine's, not another program's.
    EXPECT_TRUE(camera->resumeButton()->isHidden());
    // Back at the first reading the pressure returns to nominal, and the session resumes without
    // any action from the user.
    dir.write("thermal_zone0/temp", "40000\n");
    ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled(); }));
    EXPECT_TRUE(log.contains("Capture session interruption ended"));
    EXPECT_EQ(currentCamera()->systemPressureState().level, AVCaptureSystemPressureLevelNominal);
}

TEST_F(CameraScreen, ASceneChangeAfterATapGoesBackToContinuousAndTheWatchFollowsTheCamera) {
    // Two scene players, one behind each camera, so each camera's picture can be changed on its
    // own.
    auto backScene = std::make_shared<ScenePlayer>(), frontScene = std::make_shared<ScenePlayer>();
    AVCaptureDevicePtr back = sceneCamera(backScene, AVCaptureDevicePositionBack);
    AVCaptureDevicePtr front = sceneCamera(frontScene, AVCaptureDevicePositionFront);
    setCaptureDevicesForTesting({back, front});
    openRunning();
    tapPreview();
    EXPECT_EQ(back->focusMode(), AVCaptureFocusModeAutoFocus);
    EXPECT_TRUE(back->isSubjectAreaChangeMonitoringEnabled());
    // The back picture jumps from level 60 to 200. That whole-frame change is the subject change
    // the watch reacts to.
    backScene->show(200);
    // The session queue sets focus, exposure and the watch one after the other: wait for the last.
    ASSERT_TRUE(pumpUntil([&] {
        return back->focusMode() == AVCaptureFocusModeContinuousAutoFocus &&
               !back->isSubjectAreaChangeMonitoringEnabled();
    }));
    EXPECT_EQ(back->exposureMode(), AVCaptureExposureModeContinuousAutoExposure);

    // Watched at the back, then switched to the front.
    tapPreview();
    ASSERT_TRUE(back->isSubjectAreaChangeMonitoringEnabled());
    // The switch happens while the back camera is still being watched.
    camera->cameraButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled() && currentCamera() == front; }));
    tapPreview();
    EXPECT_EQ(front->focusMode(), AVCaptureFocusModeAutoFocus);
    // The camera left behind no longer reaches the screen; the one in use does.
    back->subjectAreaChanged();
    settleQueue();
    EXPECT_EQ(front->focusMode(), AVCaptureFocusModeAutoFocus);
    // A real change in the front picture, from 60 to 10, still resets it.
    frontScene->show(10);
    // As above: the watch is turned off last.
    EXPECT_TRUE(pumpUntil([&] {
        return front->focusMode() == AVCaptureFocusModeContinuousAutoFocus &&
               !front->isSubjectAreaChangeMonitoringEnabled();
    }));
}

TEST_F(CameraScreen, ASwitchToACameraThatCannotBeAddedKeepsTheOldOne) {
    REQUIRE_TEST_DATA(kHeic);
    useFile(kHeic);
    openRunning();
    // Disconnected, the front camera cannot become an input, so the switch must fall back to the
    // back one.
    devices[1]->disconnect();   // the front camera is gone: no input can be made of it
    camera->cameraButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return camera->photoButton()->isEnabled(); }));
    EXPECT_EQ(currentCamera(), devices[0]);
    EXPECT_EQ(camera->session()->inputs().size(), 1u);
    EXPECT_TRUE(camera->session()->isRunning());
    EXPECT_TRUE(camera->photoOutput()->isPortraitEffectsMatteDeliveryEnabled());
}

// Three sources that cannot be used: a path that does not exist, a file whose short header is
// followed by text, and a named pipe. Each must end in the failure alert and a log line naming the
// path.
TEST_F(CameraScreen, AnUnreadableVirtualCameraFileGivesTheFailureAlertAndTheLogNamesIt) {
    TempDir dir;
    // The length is given explicitly, so the leading zero bytes are kept; without it the
    // constructor would stop at the first one.
    std::string garbage(
        "\0\0\0\x18"
        "ftypheic",
        12);
    garbage.append("not a photo at all");   // in place: GCC 12 warns falsely on `string + literal`
    dir.write("garbage.heic", garbage);
    std::string fifo = dir.file("camera.fifo");
    // A path that exists but is no regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.file("missing.heic"), dir.file("garbage.heic"), fifo}) {
        SCOPED_TRACE(path);
        // The variable points the virtual camera at this case's path only while the case runs.
        // Resetting the devices makes the list be built again from it.
        ScopedEnv env(kVirtualCameraVariable, path);
        resetCaptureDevices();
        LogCapture log;
        open();
        ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->message(), "Unable to capture media");
        EXPECT_TRUE(log.contains("Virtual camera: cannot use " + path + ": "));
        EXPECT_FALSE(camera->photoButton()->isEnabled());
        alert()->selectAction(0);
        ASSERT_TRUE(pumpUntil([&] { return alert() == nullptr; }));
        camera->doneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
        // The queue is drained before the screen is dropped, so the next case starts with no
        // set-up still pending.
        settleQueue();
        camera.reset();
    }
}
