// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification.h"
#include "platform/media/capture_photo_output.h"
#include "platform/media/virtual_camera.h"
#include "support/test_support.h"

#include <opencv2/videoio.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

const char* kHeic = "fixtures/portrait/astronaut-matte.heic";
const char* kPng = "samples/chelsea.png";

// Waits (real time) until the condition holds; the capture layer runs on threads.
template <class F>
bool waitFor(F condition, double seconds = 5) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct RunningRecorder : NSKeyValueObserver {
    std::mutex mutex;
    std::vector<bool> values;
    void* context = nullptr;
    void observeValueForKeyPath(const std::string& key, const void*, const NSKeyValueChange& change,
                                void* ctx) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (key == "running" && ctx == context)
            values.push_back(std::any_cast<bool>(change.at(NSKeyValueChangeNewKey)));
    }
    std::vector<bool> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
};

struct PhotoRecorder : AVCapturePhotoCaptureDelegate {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> queues;
    NSDataPtr data;
    AVPortraitEffectsMattePtr matte;
    NSErrorPtr error;
    int64_t uniqueID = 0;
    bool finished = false;
    void note(const char* call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        queues.push_back(currentQueueLabel());
    }
    void captureOutputWillBeginCaptureForResolvedSettings(AVCapturePhotoOutput&,
                                                          const AVCaptureResolvedPhotoSettings& r) override {
        note("begin");
        uniqueID = r.uniqueID;
    }
    void captureOutputWillCapturePhotoForResolvedSettings(AVCapturePhotoOutput&,
                                                          const AVCaptureResolvedPhotoSettings&) override {
        note("capture");
    }
    void captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput&, const AVCapturePhoto& photo,
                                                    const NSErrorPtr& e) override {
        note("processed");
        data = photo.fileDataRepresentation();
        matte = photo.portraitEffectsMatte();
        error = e;
    }
    void captureOutputDidFinishCaptureForResolvedSettingsError(AVCapturePhotoOutput&,
                                                               const AVCaptureResolvedPhotoSettings&,
                                                               const NSErrorPtr&) override {
        note("finished");
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    bool isFinished() {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }
};

struct Rig {
    AVCaptureSessionPtr session = AVCaptureSession::create();
    AVCapturePhotoOutputPtr output = AVCapturePhotoOutput::create();
    AVCaptureDeviceInputPtr input;
    bool configure(const AVCaptureDevicePtr& device) {
        session->beginConfiguration();
        session->setSessionPreset(AVCaptureSessionPresetPhoto);
        NSErrorPtr error;
        input = AVCaptureDeviceInput::deviceInputWithDevice(device, &error);
        bool ok = input && session->canAddInput(input);
        if (ok) session->addInput(input);
        if (ok && session->canAddOutput(output)) session->addOutput(output);
        output->setPortraitEffectsMatteDeliveryEnabled(output->isPortraitEffectsMatteDeliverySupported());
        session->commitConfiguration();
        return ok;
    }
    ~Rig() { session->stopRunning(); }
};

class Capture : public ::testing::Test {
protected:
    void TearDown() override {
        AVCaptureDevice::resetDevices();
        dispatchWaitForAllQueues();
    }
    void useFile(const std::string& path) { AVCaptureDevice::setDevicesForTesting(makeVirtualCameraDevices(path)); }
};

}  // namespace

TEST_F(Capture, HeicWithMatteMakesPortraitCamerasThatHandTheMatteWithEachPhoto) {
    REQUIRE_TEST_DATA(kHeic);
    useFile(testDataPath(kHeic));
    AVCaptureDevicePtr back = AVCaptureDevice::defaultDeviceWithDeviceType(
        AVCaptureDeviceTypeBuiltInDualCamera, AVMediaTypeVideo, AVCaptureDevicePositionBack);
    ASSERT_TRUE(back);
    EXPECT_TRUE(AVCaptureDevice::defaultDeviceWithDeviceType(AVCaptureDeviceTypeBuiltInTrueDepthCamera,
                                                             AVMediaTypeVideo, AVCaptureDevicePositionFront));
    EXPECT_FALSE(AVCaptureDevice::defaultDeviceWithDeviceType(AVCaptureDeviceTypeBuiltInWideAngleCamera,
                                                              AVMediaTypeVideo, AVCaptureDevicePositionBack));

    Rig rig;
    ASSERT_TRUE(rig.configure(back));
    EXPECT_TRUE(rig.output->isPortraitEffectsMatteDeliverySupported());
    EXPECT_TRUE(rig.output->isPortraitEffectsMatteDeliveryEnabled());
    auto running = std::make_shared<RunningRecorder>();
    static int context;
    running->context = &context;
    rig.session->addObserver(running, "running", NSKeyValueObservingOptionNew, &context);

    rig.session->startRunning();
    ASSERT_TRUE(rig.session->isRunning());
    ASSERT_TRUE(waitFor([&] { return rig.session->latestFrame() != nullptr; }));
    EXPECT_EQ(rig.session->latestFrame()->width(), 512u);

    auto settings = AVCapturePhotoSettings::photoSettings();
    settings->setPortraitEffectsMatteDeliveryEnabled(true);
    auto photo = std::make_shared<PhotoRecorder>();
    rig.output->capturePhotoWithSettings(settings, photo);
    ASSERT_TRUE(waitFor([&] { return photo->isFinished(); }));
    EXPECT_EQ(photo->calls, (std::vector<std::string>{"begin", "capture", "processed", "finished"}));
    for (const std::string& q : photo->queues) EXPECT_EQ(q, "photo output");
    EXPECT_EQ(photo->uniqueID, settings->uniqueID());
    EXPECT_FALSE(photo->error);
    ASSERT_TRUE(photo->data);
    UIImagePtr decoded = UIImage::imageWithData(*photo->data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size().width, 512);
    ASSERT_TRUE(photo->matte && photo->matte->mattingImage());
    EXPECT_EQ(photo->matte->mattingImage()->CGImage()->width(), 256u);

    rig.session->stopRunning();
    EXPECT_FALSE(rig.session->isRunning());
    EXPECT_EQ(running->seen(), (std::vector<bool>{true, false}));
}

TEST_F(Capture, PlainPhotoMakesWideAngleCamerasWithoutMatte) {
    REQUIRE_TEST_DATA(kPng);
    useFile(testDataPath(kPng));
    auto devices = AVCaptureDevice::devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->position(), AVCaptureDevicePositionBack);
    EXPECT_EQ(devices[1]->position(), AVCaptureDevicePositionFront);
    for (auto& d : devices) EXPECT_EQ(d->deviceType(), AVCaptureDeviceTypeBuiltInWideAngleCamera);

    Rig rig;
    ASSERT_TRUE(rig.configure(devices[0]));
    EXPECT_FALSE(rig.output->isPortraitEffectsMatteDeliverySupported());
    EXPECT_FALSE(rig.output->isPortraitEffectsMatteDeliveryEnabled());
    rig.session->startRunning();
    ASSERT_TRUE(rig.session->isRunning());
    auto settings = AVCapturePhotoSettings::photoSettings();
    settings->setPortraitEffectsMatteDeliveryEnabled(true);
    auto photo = std::make_shared<PhotoRecorder>();
    rig.output->capturePhotoWithSettings(settings, photo);
    ASSERT_TRUE(waitFor([&] { return photo->isFinished(); }));
    ASSERT_TRUE(photo->data);
    UIImagePtr decoded = UIImage::imageWithData(*photo->data);
    ASSERT_TRUE(decoded);
    UIImagePtr original = UIImage::imageWithContentsOfFile(testDataPath(kPng));
    EXPECT_EQ(decoded->size().width, original->size().width);
    EXPECT_EQ(decoded->size().height, original->size().height);
    EXPECT_FALSE(photo->matte);
}

TEST_F(Capture, VideoFilePlaysItsFramesInTurn) {
    TempDir dir;
    std::string path = dir.file("clip.avi");
    {
        cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(64, 48));
        if (!writer.isOpened()) GTEST_SKIP() << "no video writer";
        for (int i = 0; i < 4; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(i * 60)));
    }
    useFile(path);
    Rig rig;
    ASSERT_TRUE(rig.configure(AVCaptureDevice::devices()[0]));
    std::mutex m;
    std::vector<int> greys;
    rig.session->addFrameHandler([&](const CGImageRef& frame) {
        std::lock_guard<std::mutex> lock(m);
        greys.push_back(frame->data()[0]);
    });
    rig.session->startRunning();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return greys.size() >= 6;
    }));
    rig.session->stopRunning();
    // The four frames in turn, then the first again.
    std::lock_guard<std::mutex> lock(m);
    for (size_t i = 1; i < 6; ++i) EXPECT_NE(greys[i], greys[i - 1]) << i;
    EXPECT_NEAR(greys[4], greys[0], 8);
}

TEST_F(Capture, OneCameraInputAtATimeAndOutputsOnce) {
    REQUIRE_TEST_DATA(kPng);
    useFile(testDataPath(kPng));
    auto devices = AVCaptureDevice::devices();
    auto session = AVCaptureSession::create();
    auto a = AVCaptureDeviceInput::deviceInputWithDevice(devices[0], nullptr);
    auto b = AVCaptureDeviceInput::deviceInputWithDevice(devices[1], nullptr);
    ASSERT_TRUE(session->canAddInput(a));
    session->addInput(a);
    EXPECT_FALSE(session->canAddInput(b));
    EXPECT_FALSE(session->canAddInput(nullptr));
    session->removeInput(a);
    EXPECT_TRUE(session->canAddInput(b));
    auto output = AVCapturePhotoOutput::create();
    EXPECT_FALSE(output->connectionWithMediaType(AVMediaTypeVideo));
    session->addInput(b);
    ASSERT_TRUE(session->canAddOutput(output));
    session->addOutput(output);
    EXPECT_FALSE(session->canAddOutput(output));
    EXPECT_TRUE(output->connectionWithMediaType(AVMediaTypeVideo));
    EXPECT_EQ(session->videoDevice(), devices[1]);
}

TEST_F(Capture, NoCameraAndVanishedCameraGiveNoInput) {
    AVCaptureDevice::setDevicesForTesting({});
    EXPECT_TRUE(AVCaptureDevice::devices().empty());
    EXPECT_FALSE(AVCaptureDevice::defaultDeviceWithDeviceType(AVCaptureDeviceTypeBuiltInWideAngleCamera,
                                                              AVMediaTypeVideo, AVCaptureDevicePositionFront));
    NSErrorPtr error;
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, AVErrorDeviceNotConnected);

    REQUIRE_TEST_DATA(kPng);
    auto devices = makeVirtualCameraDevices(testDataPath(kPng));
    devices[0]->disconnect();
    error.reset();
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(devices[0], &error));
    EXPECT_TRUE(error);
}

TEST_F(Capture, UnreadableFileFailsToStartWithARuntimeError) {
    TempDir dir;
    dir.write("broken.jpg", "not a picture");
    for (const std::string& path : {dir.file("broken.jpg"), dir.file("missing.mov")}) {
        SCOPED_TRACE(path);
        LogCapture log;
        useFile(path);
        Rig rig;
        ASSERT_TRUE(rig.configure(AVCaptureDevice::devices()[0]));
        long code = 0;
        auto token = NSNotificationCenter::defaultCenter().addObserverForName(
            AVCaptureSessionRuntimeErrorNotification, rig.session.get(), [&](const NSNotification& n) {
                code = std::any_cast<NSErrorPtr>(n.userInfo.at(AVCaptureSessionErrorKey))->code;
            });
        rig.session->startRunning();
        NSNotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_FALSE(rig.session->isRunning());
        EXPECT_EQ(code, AVErrorDeviceNotConnected);
        EXPECT_TRUE(log.contains("Capture session: cannot read"));

        // A photo asked of a session that does not run ends with an error.
        auto photo = std::make_shared<PhotoRecorder>();
        rig.output->capturePhotoWithSettings(AVCapturePhotoSettings::photoSettings(), photo);
        ASSERT_TRUE(waitFor([&] { return photo->isFinished(); }));
        EXPECT_TRUE(photo->error);
        EXPECT_FALSE(photo->data);
    }
}

TEST_F(Capture, CameraGoneMidSessionStopsItWithAnError) {
    REQUIRE_TEST_DATA(kPng);
    useFile(testDataPath(kPng));
    LogCapture log;
    Rig rig;
    AVCaptureDevicePtr device = AVCaptureDevice::devices()[0];
    ASSERT_TRUE(rig.configure(device));
    std::atomic<long> code{0};
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        AVCaptureSessionRuntimeErrorNotification, rig.session.get(), [&](const NSNotification& n) {
            code = std::any_cast<NSErrorPtr>(n.userInfo.at(AVCaptureSessionErrorKey))->code;
        });
    rig.session->startRunning();
    ASSERT_TRUE(rig.session->isRunning());
    device->disconnect();
    EXPECT_TRUE(waitFor([&] { return code.load() != 0; }));
    NSNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(code.load(), AVErrorDeviceWasDisconnected);
    EXPECT_FALSE(rig.session->isRunning());
    // Starting again fails at once: the camera is gone.
    rig.session->startRunning();
    EXPECT_FALSE(rig.session->isRunning());
}

TEST_F(Capture, InterruptionStopsTheSessionUntilItEnds) {
    REQUIRE_TEST_DATA(kPng);
    useFile(testDataPath(kPng));
    Rig rig;
    ASSERT_TRUE(rig.configure(AVCaptureDevice::devices()[0]));
    rig.session->startRunning();
    std::vector<std::string> seen;
    long reason = 0;
    auto& centre = NSNotificationCenter::defaultCenter();
    auto t1 = centre.addObserverForName(AVCaptureSessionWasInterruptedNotification, rig.session.get(),
                                        [&](const NSNotification& n) {
                                            seen.push_back("interrupted");
                                            reason = std::any_cast<long>(n.userInfo.at(AVCaptureSessionInterruptionReasonKey));
                                        });
    auto t2 = centre.addObserverForName(AVCaptureSessionInterruptionEndedNotification, rig.session.get(),
                                        [&](const NSNotification&) { seen.push_back("ended"); });
    rig.session->interrupt(AVCaptureSessionInterruptionReasonVideoDeviceInUseByAnotherClient);
    EXPECT_FALSE(rig.session->isRunning());
    EXPECT_TRUE(rig.session->isInterrupted());
    rig.session->endInterruption();
    EXPECT_TRUE(rig.session->isRunning());
    rig.session->endInterruption();   // nothing to end
    centre.removeObserver(t1);
    centre.removeObserver(t2);
    EXPECT_EQ(seen, (std::vector<std::string>{"interrupted", "ended"}));
    EXPECT_EQ(reason, 3);
}

TEST_F(Capture, SwitchingTheInputOfARunningSessionChangesTheCamera) {
    REQUIRE_TEST_DATA(kPng);
    useFile(testDataPath(kPng));
    auto devices = AVCaptureDevice::devices();
    Rig rig;
    ASSERT_TRUE(rig.configure(devices[0]));
    rig.session->startRunning();
    auto front = AVCaptureDeviceInput::deviceInputWithDevice(devices[1], nullptr);
    rig.session->beginConfiguration();
    rig.session->removeInput(rig.input);
    ASSERT_TRUE(rig.session->canAddInput(front));
    rig.session->addInput(front);
    rig.session->commitConfiguration();
    EXPECT_TRUE(rig.session->isRunning());
    EXPECT_EQ(rig.session->videoDevice(), devices[1]);
    EXPECT_TRUE(waitFor([&] { return rig.session->latestFrame() != nullptr; }));
}

TEST_F(Capture, FocusAndExposureChangeOnlyUnderTheLock) {
    REQUIRE_TEST_DATA(kPng);
    auto device = makeVirtualCameraDevices(testDataPath(kPng))[0];
    device->setFocusMode(AVCaptureFocusModeAutoFocus);
    EXPECT_EQ(device->focusMode(), AVCaptureFocusModeContinuousAutoFocus);
    ASSERT_TRUE(device->lockForConfiguration(nullptr));
    device->setFocusPointOfInterest(CGPointMake(0.25, 0.75));
    device->setFocusMode(AVCaptureFocusModeAutoFocus);
    device->setExposurePointOfInterest(CGPointMake(0.25, 0.75));
    device->setExposureMode(AVCaptureExposureModeAutoExpose);
    device->setSubjectAreaChangeMonitoringEnabled(true);
    device->unlockForConfiguration();
    EXPECT_EQ(device->focusMode(), AVCaptureFocusModeAutoFocus);
    EXPECT_EQ(device->exposureMode(), AVCaptureExposureModeAutoExpose);
    EXPECT_EQ(device->focusPointOfInterest().y, 0.75);
    EXPECT_TRUE(device->isSubjectAreaChangeMonitoringEnabled());

    int posted = 0;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        AVCaptureDeviceSubjectAreaDidChangeNotification, device.get(), [&](const NSNotification&) { ++posted; });
    device->subjectAreaChanged();
    EXPECT_EQ(posted, 1);
    NSNotificationCenter::defaultCenter().removeObserver(token);

    device->setLockedByAnotherProcess(true);
    NSErrorPtr error;
    EXPECT_FALSE(device->lockForConfiguration(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, AVErrorDeviceLockedForConfigurationByAnotherProcess);
}

TEST_F(Capture, AccessQuestionIsAnsweredOnAQueueOfItsOwn) {
    for (bool grant : {true, false}) {
        SCOPED_TRACE(grant);
        AVCaptureDevice::setAuthorizationForTesting(AVAuthorizationStatusNotDetermined, grant);
        EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo), AVAuthorizationStatusNotDetermined);
        std::mutex m;
        std::condition_variable cv;
        std::optional<bool> answer;
        std::string queue;
        AVCaptureDevice::requestAccessForMediaType(AVMediaTypeVideo, [&](bool granted) {
            std::lock_guard<std::mutex> lock(m);
            answer = granted;
            queue = currentQueueLabel();
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, grant);
        EXPECT_NE(queue, "com.apple.main-thread");
        EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo),
                  grant ? AVAuthorizationStatusAuthorized : AVAuthorizationStatusDenied);
    }
}

TEST(CapturePhoto, SettingsHaveIdsOfTheirOwnAndTheMatteTurnsWithTheExifOrientation) {
    auto a = AVCapturePhotoSettings::photoSettings();
    auto b = AVCapturePhotoSettings::photoSettingsWithFormat({{AVVideoCodecKey, AVVideoCodecTypeHEVC}});
    EXPECT_NE(a->uniqueID(), b->uniqueID());
    EXPECT_EQ(b->codec(), AVVideoCodecTypeHEVC);

    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6};   // 3 wide, 2 high
    auto matte = AVPortraitEffectsMatte(UIImage::imageWithCGImage(
        CGImage::createCopy(3, 2, 1, CGColorSpaceModel::Monochrome, kCGImageAlphaNone, px.data(), 3)));
    struct Case { int exif; size_t width; uint8_t first; };
    const Case kCases[] = {{1, 3, 1}, {3, 3, 6}, {6, 2, 4}, {8, 2, 3}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.exif);
        auto turned = matte.portraitEffectsMatteByApplyingExifOrientation(c.exif)->mattingImage()->CGImage();
        EXPECT_EQ(turned->width(), c.width);
        EXPECT_EQ(turned->data()[0], c.first);
    }
}

TEST(Dispatch, SuspendedQueueKeepsItsBlocksUntilResumed) {
    auto queue = dispatch_queue_create("suspended", DISPATCH_QUEUE_SERIAL);
    std::atomic<int> ran{0};
    dispatch_suspend(queue);
    dispatch_suspend(queue);
    dispatch_async(queue, [&] { ++ran; });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ran.load(), 0);
    dispatch_resume(queue);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ran.load(), 0);
    dispatch_resume(queue);
    dispatch_sync(queue, [] {});
    EXPECT_EQ(ran.load(), 1);
}

TEST(ImageData, DecodesFileBytesAndRefusesOthers) {
    std::vector<uint8_t> px(4 * 3 * 3, 200);
    auto image = UIImage::imageWithCGImage(CGImage::createCopy(4, 3, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone,
                                                               px.data(), 12));
    for (auto bytes : {UIImagePNGRepresentation(image), UIImageJPEGRepresentation(image, 0.9)}) {
        ASSERT_TRUE(bytes);
        UIImagePtr back = UIImage::imageWithData(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size().width, 4);
        EXPECT_EQ(back->size().height, 3);
    }
    LogCapture log;
    EXPECT_FALSE(UIImage::imageWithData({}));
    EXPECT_FALSE(UIImage::imageWithData({0xFF, 0xD8, 0xFF, 0, 1, 2}));
    EXPECT_TRUE(log.contains("cannot read image"));
}
