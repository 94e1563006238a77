// SPDX-License-Identifier: GPL-3.0-or-later
// The source sheet: its buttons and what each source stores and delivers,
// with a recording delegate, on a headless phone (and pad) whose file chooser
// the test scripts.
#include "acquisition/source_view_controller.h"

#include "acquisition/av_cam_camera_view_controller.h"
#include "acquisition/av_cam_scene.h"
#include "acquisition/source_view_scenes.h"
#include "acquisition/test_images.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/media/virtual_camera.h"
#include "platform/testing/camera_stand_ins.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/camera_still_screen.h"
#include "platform/ui/device.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/semi_modal.h"
#include "platform/ui/storyboard.h"
#include "support/crafted_heic.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Keeps what it was given and what was stored at that moment.
class Chosen : public SourceViewDelegate {
public:
    // Copies the two shared globals at the moment of delivery, so a test can tell whether the
    // photo and matte were stored before the delegate was told.
    void imageWasChosen(const UIImagePtr& image) override {
        images.push_back(image);
        storedPhotoThen.push_back(storedSourceImage);
        storedMatteThen.push_back(storedPortraitMatte);
    }
    // Parallel lists with one entry per delivery, in delivery order.
    std::vector<UIImagePtr> images, storedPhotoThen, storedMatteThen;
};

// A camera whose capture screen hands back the given still as soon as it shows.
class StillCamera : public CameraStillSource {
public:
    explicit StillCamera(UIImagePtr still) : still_(std::move(still)) {}
    bool isCameraAvailable() override { return true; }
    // The screen is an empty controller; the still is queued on the main queue, so it arrives only
    // when the test drains that queue, after the picker has presented the screen.
    UIViewControllerPtr makeCaptureScreen(std::function<void(const UIImagePtr&)> done) override {
        auto screen = std::make_shared<UIViewController>();
        ++screens;
        dispatch_async(dispatch_get_main_queue(), [done, still = still_] { done(still); });
        return screen;
    }
    // How many capture screens were asked for.
    int screens = 0;

private:
    UIImagePtr still_;
};

// Each test gets a fresh host and root controller; the shared storage, the pasteboard, the camera
// and the device idiom are reset on both sides of the test so no state carries over.
struct SourceSheet : ::testing::Test {
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<SourceViewController> sheet;
    std::shared_ptr<Chosen> chosen = std::make_shared<Chosen>();

    void SetUp() override {
        // Reset comes first so whatever an earlier test left in the globals is cleared before the
        // host is built.
        reset();
        host = std::make_unique<HeadlessHost>();
        root = std::make_shared<UIViewController>();
        host->showRootViewController(root);
        registerSourceScenes();
        registerCameraScene();
    }
    void TearDown() override {
        // The sheet and root are released before the host that shows them, and the globals are
        // cleared last.
        sheet.reset();
        root.reset();
        host.reset();
        reset();
    }
    static void reset() {
        storedSourceImage.reset();
        storedPortraitMatte.reset();
        // 816 is the limit the other tests expect by default: for instance, 1000 × 500 is
        // delivered as 816 × 408.
        sourceLimit = 816;
        UIPasteboard::generalPasteboard().reset();
        // No camera unless a test gives one.
        UIImagePickerController::setCameraStillSource(nullptr);
        resetCaptureDevices();
        UIDevice::currentDevice().reset();
    }

    // The phone's sheet over the root, as the editor shows it.
    void open() {
        sheet = std::dynamic_pointer_cast<SourceViewController>(
            UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("sourceView"));
        ASSERT_TRUE(sheet);
        sheet->setDelegate(chosen);
        presentSemiModalViewController(*root, sheet);
        // 0.31 s lets the semi-modal slide-in finish, so the sheet counts as presented.
        host->advance(0.31);
        ASSERT_EQ(root->presentedViewController(), sheet);
    }
    bool sheetOpen() const { return root->presentedViewController() == sheet; }
    // Every pending hand-back and animation.
    void settle() {
        // Three rounds of draining the main queue and moving the clock 0.35 s, so that work queued
        // by an earlier round, and the animations it starts, also complete.
        for (int i = 0; i < 3; ++i) {
            host->drainMainQueue();
            host->advance(0.35);
        }
    }
    // An empty optional scripts a cancelled chooser; a path scripts that file as the pick.
    void pickFromLibrary(const std::optional<std::string>& path) {
        host->scriptPhotoFileChoice(path);
        sheet->LibraryButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        settle();
    }
    // Defaults to 40 × 30, well below the size limit.
    static UIImagePtr somePhoto(size_t w = 40, size_t h = 30) { return solidImage(w, h, {200, 100, 50, 255}); }
};

}   // namespace

// Each case sets up the pasteboard and camera, opens the sheet, checks the buttons and the log,
// then closes the sheet and resets so the next case starts bare.
TEST_F(SourceSheet, AppearanceSetsTitlesAndWhatCanBeUsed) {
    struct Case {
        const char* name;
        bool pasteboardImage, camera;
    };
    const Case kCases[] = {
        {"nothing but the library", false, false},
        {"an image to paste and a camera", true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.pasteboardImage) UIPasteboard::generalPasteboard().setImage(somePhoto());
        if (c.camera) UIImagePickerController::setCameraStillSource(std::make_shared<StillCamera>(somePhoto()));
        LogCapture log;
        open();
        EXPECT_EQ(sheet->LibraryButton()->title(), "Library");
        EXPECT_EQ(sheet->CameraButton()->title(), "Camera");
        EXPECT_EQ(sheet->PasteButton()->title(), "Paste");
        EXPECT_EQ(sheet->PortraitButton()->title(), "Portrait");
        EXPECT_EQ(sheet->CancelButton()->titleForState(UIControlStateNormal), "Cancel");
        EXPECT_TRUE(sheet->LibraryButton()->isEnabled());
        EXPECT_EQ(sheet->CameraButton()->isEnabled(), c.camera);
        EXPECT_TRUE(log.contains(c.camera ? "support camera" : "not support camera"));
        EXPECT_EQ(sheet->PasteButton()->isEnabled(), c.pasteboardImage);
        // A disabled Paste button is also dimmed to half opacity.
        EXPECT_EQ(sheet->PasteButton()->alpha(), c.pasteboardImage ? 1.0 : 0.5);
        EXPECT_TRUE(log.contains(c.pasteboardImage ? "UIPasteboard image is present" : "UIPasteboard image = nil"));
        // A still camera delivers no portrait matte.
        EXPECT_FALSE(sheet->PortraitButton()->isEnabled());
        sheet->closeView(nullptr);
        settle();
        EXPECT_FALSE(sheetOpen());
        reset();
    }
}

TEST_F(SourceSheet, LibraryHeicWithAMatteStoresBothBeforeDelivery) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    // With a limit of 256, the 512 × 512 photo is stored unscaled while the delivered copy is
    // halved to 256 × 256.
    sourceLimit = 256;
    open();
    LogCapture log;
    pickFromLibrary(testDataPath("fixtures/portrait/astronaut-matte.heic"));
    ASSERT_EQ(chosen->images.size(), 1u);
    ASSERT_TRUE(chosen->storedPhotoThen[0] && chosen->storedMatteThen[0]);
    EXPECT_EQ(chosen->storedPhotoThen[0]->size(), CGSizeMake(512, 512));   // unscaled
    EXPECT_EQ(pixelWidth(chosen->storedMatteThen[0]), 256u);
    EXPECT_EQ(chosen->images[0]->size(), CGSizeMake(256, 256));   // the limited one
    EXPECT_TRUE(log.contains("asset is got"));
    EXPECT_TRUE(log.contains("auxiliaryInfoDict!"));
    EXPECT_TRUE(log.contains("new size is 256.000000x256.000000 "));
    EXPECT_TRUE(log.contains("autorization status = 3"));
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(host->window()->subviews().size(), 1u);   // sheet and picker both gone
}

TEST_F(SourceSheet, LibraryPhotoWithoutAMatteClearsTheEarlierOne) {
    REQUIRE_TEST_DATA("fixtures/portrait/plain.heic");
    REQUIRE_TEST_DATA("fixtures/portrait/oriented-right.jpg");
    // Both files must clear a matte left by an earlier pick, whether the file is a HEIC without a
    // matte or a JPEG.
    for (const char* file : {"fixtures/portrait/plain.heic", "fixtures/portrait/oriented-right.jpg"}) {
        SCOPED_TRACE(file);
        storedPortraitMatte = somePhoto();
        open();
        pickFromLibrary(testDataPath(file));
        ASSERT_EQ(chosen->images.size(), 1u);
        EXPECT_FALSE(chosen->storedMatteThen[0]);
        EXPECT_FALSE(storedPortraitMatte);
        // Cleared so that each file's delivery is checked at index 0.
        chosen->images.clear();
    }
    // The turned JPEG is stored and delivered upright.
    EXPECT_EQ(storedSourceImage->size(), CGSizeMake(600, 400));
    EXPECT_EQ(storedSourceImage->imageOrientation(), UIImageOrientationUp);
}

TEST_F(SourceSheet, CancelledOrUnreadablePickDeliversNothingAndCloses) {
    REQUIRE_TEST_DATA("fixtures/portrait/plain.heic");
    TempDir dir;
    dir.write("not-a-photo.jpg", "plain text");
    // A HEIC declaring 512 x 512 over a picture coded 15000 x 15000 is refused before it is decoded.
    using namespace crafted_heic;
    dir.write("lie.heic", heicLying(fixture("fixtures/portrait/plain.heic"), {.photoCoded = Size{15000, 15000}}));
    // Three answers: a cancelled chooser, a text file named as a JPEG, and the lying HEIC. None
    // may replace the photo stored beforehand, and each must close the sheet and its picker.
    for (std::optional<std::string> answer :
         {std::optional<std::string>(), std::optional<std::string>(dir.file("not-a-photo.jpg")),
          std::optional<std::string>(dir.file("lie.heic"))}) {
        SCOPED_TRACE(answer.value_or("cancelled"));
        storedSourceImage = somePhoto();
        open();
        pickFromLibrary(answer);
        EXPECT_TRUE(chosen->images.empty());
        EXPECT_FALSE(sheetOpen());
        EXPECT_TRUE(storedSourceImage);   // the earlier pick stays
        EXPECT_EQ(host->window()->subviews().size(), 1u);
    }
}

// The limit of 816 over a width of 1000 gives a factor of 0.816, and 500 × 0.816 = 408; the stored
// photo keeps its full 1000 × 500.
TEST_F(SourceSheet, PasteAlwaysClearsTheMatte) {
    UIImagePtr big = somePhoto(1000, 500);
    UIPasteboard::generalPasteboard().setImage(big);
    storedPortraitMatte = somePhoto();
    open();
    sheet->PasteButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    settle();
    ASSERT_EQ(chosen->images.size(), 1u);
    EXPECT_FALSE(chosen->storedMatteThen[0]);
    EXPECT_NE(storedSourceImage, big);   // a copy
    EXPECT_EQ(storedSourceImage->size(), CGSizeMake(1000, 500));
    EXPECT_EQ(chosen->images[0]->size(), CGSizeMake(816, 408));
    EXPECT_FALSE(sheetOpen());
}

// The sheet opened with a picture to paste, but by the time Paste is pressed the pasteboard holds
// only text; the earlier stored photo is cleared rather than kept.
TEST_F(SourceSheet, PasteboardEmptiedWhileOpenDeliversNothing) {
    UIPasteboard::generalPasteboard().setImage(somePhoto());
    storedSourceImage = somePhoto();
    open();
    UIPasteboard::generalPasteboard().setString("no longer a picture");
    LogCapture log;
    sheet->pressPaste(nullptr);
    settle();
    EXPECT_TRUE(log.contains("chosenImage=nil!!!"));
    EXPECT_TRUE(chosen->images.empty());
    EXPECT_FALSE(storedSourceImage);
    EXPECT_FALSE(sheetOpen());
}

TEST_F(SourceSheet, CameraStillNeverGetsAMatte) {
    // The longer side, 1200, is limited to 816, a factor of 0.68, so 900 becomes 612.
    auto camera = std::make_shared<StillCamera>(somePhoto(900, 1200));
    UIImagePickerController::setCameraStillSource(camera);
    storedPortraitMatte = somePhoto();
    open();
    sheet->CameraButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    settle();
    EXPECT_EQ(camera->screens, 1);
    ASSERT_EQ(chosen->images.size(), 1u);
    EXPECT_FALSE(chosen->storedMatteThen[0]);
    EXPECT_EQ(chosen->images[0]->size(), CGSizeMake(612, 816));
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(host->window()->subviews().size(), 1u);
}

// No camera source was set, so the press only logs and the sheet stays up with nothing presented
// over it.
TEST_F(SourceSheet, CameraWithoutACameraDoesNothing) {
    open();
    LogCapture log;
    sheet->pressCamera(nullptr);
    settle();
    EXPECT_TRUE(log.contains("Camera is not supported!"));
    EXPECT_TRUE(sheetOpen());
    EXPECT_FALSE(sheet->presentedViewController());
}

TEST_F(SourceSheet, CameraScreenHandBackStoresCopiesAndClosesAtOnce) {
    open();
    UIImagePtr photo = somePhoto(2000, 1000), matte = somePhoto(200, 100);
    LogCapture log;
    // imageMade delivers at once, before any queue is drained. The stored photo is a new image
    // over the same CGImage, and 2000 × 1000 is delivered as 816 × 408.
    sheet->imageMade(photo, matte);
    ASSERT_EQ(chosen->images.size(), 1u);
    EXPECT_NE(chosen->storedPhotoThen[0], photo);
    EXPECT_EQ(chosen->storedPhotoThen[0]->CGImage(), photo->CGImage());   // no redrawing
    EXPECT_EQ(chosen->storedMatteThen[0]->CGImage(), matte->CGImage());
    EXPECT_EQ(chosen->images[0]->size(), CGSizeMake(816, 408));
    host->drainMainQueue();   // no animation: gone without the clock moving
    EXPECT_FALSE(sheetOpen());
    EXPECT_TRUE(log.contains("AVCam ImageMade"));

    open();
    chosen->images.clear();
    // A hand-back without a matte clears the stored one.
    sheet->imageMade(photo, nullptr);
    EXPECT_FALSE(storedPortraitMatte);
    host->drainMainQueue();

    open();
    chosen->images.clear();
    // Cancel from the camera screen closes the sheet without delivering.
    sheet->cancelPressed();
    host->drainMainQueue();
    EXPECT_FALSE(sheetOpen());
    EXPECT_TRUE(chosen->images.empty());
    EXPECT_TRUE(log.contains("AVCam cancelPressed"));
}

// Unlike the camera hand-backs, the Cancel button closes with the 0.31 s slide-down.
TEST_F(SourceSheet, CancelButtonClosesWithAnimation) {
    open();
    sheet->CancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    host->drainMainQueue();
    EXPECT_TRUE(sheetOpen());   // still sliding down
    host->advance(0.31);
    EXPECT_FALSE(sheetOpen());
    EXPECT_TRUE(chosen->images.empty());
}

TEST_F(SourceSheet, PortraitOpensTheCameraScreenAndItsDoneButtonClosesTheSheet) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    // Portrait is enabled only with the capture still source together with virtual devices built
    // from a file that carries a matte.
    UIImagePickerController::setCameraStillSource(makeCaptureStillSource());
    setCaptureDevicesForTesting(makeVirtualCameraDevices(testDataPath("fixtures/portrait/astronaut-matte.heic")));
    open();
    ASSERT_TRUE(sheet->PortraitButton()->isEnabled());
    LogCapture log;
    sheet->PortraitButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    settle();
    EXPECT_TRUE(log.contains("Launch AVFounddation camera view controller"));
    auto camera = std::dynamic_pointer_cast<AVCamCameraViewController>(sheet->presentedViewController());
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->delegate().get(), static_cast<AVCamDelegate*>(sheet.get()));
    camera->doneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    settle();
    EXPECT_TRUE(log.contains("AVCam cancelPressed"));
    EXPECT_FALSE(sheetOpen());
    EXPECT_TRUE(chosen->images.empty());
    // Waits for the camera's background queues before teardown resets the capture devices.
    dispatchWaitForAllQueues();
}

TEST_F(SourceSheet, PortraitWithoutTheCameraSceneStaysOpen) {
    // The camera scene is replaced by a factory that returns null, so pressPortrait must log the
    // failure and leave the sheet up; the real scene is registered again at the end.
    UIStoryboard::registerScene("Main", "AVCamViewController", [] { return UIViewControllerPtr(); });
    open();
    LogCapture log;
    sheet->pressPortrait(nullptr);
    settle();
    EXPECT_TRUE(log.contains("Error! cannot load viewController!"));
    EXPECT_TRUE(sheetOpen());
    registerCameraScene();
}

TEST_F(SourceSheet, MatteOfABundleFile) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    TempDir bundle;
    namespace fs = std::filesystem;
    fs::create_directories(bundle.file("Photos"));
    fs::copy_file(testDataPath("fixtures/portrait/astronaut-matte.heic"), bundle.file("Photos/matte.heic"));
    fs::copy_file(testDataPath("fixtures/portrait/plain.heic"), bundle.file("Photos/plain.heic"));
    // ScopedBundle makes the temporary directory the bundle, so the relative paths below resolve
    // inside it.
    ScopedBundle scoped(bundle.path());
    UIImagePtr matte = SourceViewController::portraitEffectsMatteImageAtPath("Photos/matte.heic");
    ASSERT_TRUE(matte);
    EXPECT_EQ(matte->size(), CGSizeMake(256, 256));
    // A file without a matte and a missing file both give null.
    EXPECT_FALSE(SourceViewController::portraitEffectsMatteImageAtPath("Photos/plain.heic"));
    EXPECT_FALSE(SourceViewController::portraitEffectsMatteImageAtPath("Photos/missing.heic"));
}

TEST_F(SourceSheet, PadClosesThroughItsPopoverAndLetsItGo) {
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    auto padSheet = std::dynamic_pointer_cast<SourceViewController>(
        UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("sourseView_iPad"));
    ASSERT_TRUE(padSheet);
    padSheet->setDelegate(chosen);
    // On the pad the sheet lives in a popover rather than the semi-modal presentation, and the
    // sheet is told which popover holds it.
    auto popover = std::make_shared<UIPopoverController>(padSheet);
    padSheet->setPopoverController(popover);
    popover->presentPopoverFromRect(CGRectMake(0, 623, 100, 44), root->view(), UIPopoverArrowDirectionDown, false);
    host->drainMainQueue();
    std::weak_ptr<SourceViewController> weakSheet = padSheet;
    std::weak_ptr<UIPopoverController> weakPopover = popover;
    // After the test drops its own references, the sheet must still be alive, held by its
    // presentation.
    popover.reset();
    padSheet.reset();
    ASSERT_FALSE(weakSheet.expired());

    // The library's picker in a popover of its own over the sheet, then the pick.
    REQUIRE_TEST_DATA("fixtures/portrait/plain.heic");
    host->scriptPhotoFileChoice(testDataPath("fixtures/portrait/plain.heic"));
    weakSheet.lock()->pressLibrary(nullptr);
    settle();
    EXPECT_EQ(chosen->images.size(), 1u);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(host->window()->subviews().size(), 1u);
    // Closed, the sheet and its popover let go of each other.
    EXPECT_TRUE(weakSheet.expired());
    EXPECT_TRUE(weakPopover.expired());
}

TEST_F(SourceSheet, PortraitNeedsACameraThatDeliversAMatte) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    UIImagePickerController::setCameraStillSource(makeCaptureStillSource());
    // Three device sets: none, a virtual camera from a PNG without a matte, and one from the matte
    // HEIC; only the last enables Portrait.
    struct Case {
        const char* name;
        const char* cameraFile;   // none: a machine without camera
        bool camera, portrait;
    };
    const Case kCases[] = {
        {"no camera", nullptr, false, false},
        {"a camera without matte", "samples/astronaut.png", true, false},
        {"the virtual portrait camera", "fixtures/portrait/astronaut-matte.heic", true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        setCaptureDevicesForTesting(c.cameraFile ? makeVirtualCameraDevices(testDataPath(c.cameraFile))
                                                 : std::vector<AVCaptureDevicePtr>{});
        open();
        EXPECT_EQ(sheet->CameraButton()->isEnabled(), c.camera);
        EXPECT_EQ(sheet->PortraitButton()->isEnabled(), c.portrait);
        sheet->closeView(nullptr);
        settle();
    }
}

TEST_F(SourceSheet, CameraPickerTakesAStillWithTheCaptureScreen) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    UIImagePickerController::setCameraStillSource(makeCaptureStillSource());
    // Even a camera that delivers a matte gives the picker's still none.
    setCaptureDevicesForTesting(makeVirtualCameraDevices(testDataPath("fixtures/portrait/astronaut-matte.heic")));
    storedPortraitMatte = somePhoto();
    open();
    sheet->pressCamera(nullptr);
    settle();
    // The camera button presents a camera-sourced picker, which in turn presents the capture
    // screen.
    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(sheet->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceTypeCamera);
    auto screen = std::dynamic_pointer_cast<CameraStillScreen>(picker->presentedViewController());
    ASSERT_TRUE(screen);
    // Waits for all queues so the screen's pending work is done before the photo is taken.
    dispatchWaitForAllQueues();
    screen->takePhoto(nullptr);
    // The still comes from the camera's own thread: pumped until it is chosen,
    // for half a minute at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (chosen->images.empty() && std::chrono::steady_clock::now() < deadline) {
        dispatchWaitForAllQueues();
        settle();
        if (chosen->images.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(chosen->images.size(), 1u);
    // The 512 × 512 still is under the 816 limit and is delivered unchanged in size.
    EXPECT_EQ(chosen->images[0]->size(), CGSizeMake(512, 512));
    EXPECT_FALSE(chosen->storedMatteThen[0]);
    settle();
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(host->window()->subviews().size(), 1u);
}
