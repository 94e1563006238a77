// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification.h"
#include "platform/media/capture_photo_output.h"
#include "platform/media/frame_conversion.h"
#include "platform/graphics/context.h"
#include "platform/media/system_pressure.h"
#include "platform/media/virtual_camera.h"
#include "platform/testing/camera_stand_ins.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

const char* kHeic = "fixtures/portrait/astronaut-matte.heic";
const char* kPng = "samples/chelsea.png";

// Waits (real time) until the condition holds; the capture layer runs on threads.
template <class F>
bool waitFor(F condition, double seconds = 5) {
    // The condition is tried before the deadline is checked, so it runs at least once even with a
    // zero timeout; true ends the wait at once, and false comes back only after the deadline has
    // passed.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Polling every 5 ms keeps the wait short without spinning a core.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Records the new value of each "running" change that carries this recorder's own context pointer,
// so other key paths, and observers registered with other contexts on the same object, are
// ignored.
struct RunningRecorder : NSKeyValueObserver {
    std::mutex mutex;
    std::vector<bool> values;
    void* context = nullptr;
    void observeValueForKeyPath(const std::string& key, const void*, const NSKeyValueChange& change,
                                void* ctx) override {
        // Notifications come from the session's threads while the test reads seen(), hence the
        // lock.
        std::lock_guard<std::mutex> lock(mutex);
        // std::any_cast throws if the new value is not a bool.
        if (key == "running" && ctx == context)
            values.push_back(std::any_cast<bool>(change.at(NSKeyValueChangeNewKey)));
    }
    // Returns a copy so the caller can compare it without holding the lock.
    std::vector<bool> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
};

// Collects every delegate callback for one photo request in call order, with the queue each ran
// on, and keeps the photo's encoded data, matte and error from the processing callback.
struct PhotoRecorder : AVCapturePhotoCaptureDelegate {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> queues;
    NSDataPtr data;
    AVPortraitEffectsMattePtr matte;
    NSErrorPtr error;
    int64_t uniqueID = 0;
    bool finished = false;
    // The name and the queue label are appended under one lock, so calls[i] and queues[i] always
    // describe the same callback.
    void note(const char* call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        queues.push_back(currentQueueLabel());
    }
    void captureOutputWillBeginCaptureForResolvedSettings(AVCapturePhotoOutput&,
                                                          const AVCaptureResolvedPhotoSettings& r) override {
        note("begin");
        // Kept so the test can match it against the settings' own uniqueID.
        uniqueID = r.uniqueID;
    }
    void captureOutputWillCapturePhotoForResolvedSettings(AVCapturePhotoOutput&,
                                                          const AVCaptureResolvedPhotoSettings&) override {
        note("capture");
    }
    void captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput&, const AVCapturePhoto& photo,
                                                    const NSErrorPtr& e) override {
        note("processed");
        // The tests expect these to be empty in some cases: no matte when the camera cannot give
        // one, and no data when the session was not running.
        data = photo.fileDataRepresentation();
        matte = photo.portraitEffectsMatte();
        error = e;
    }
    void captureOutputDidFinishCaptureForResolvedSettingsError(AVCapturePhotoOutput&,
                                                               const AVCaptureResolvedPhotoSettings&,
                                                               const NSErrorPtr&) override {
        // note takes and releases the lock itself, so the second lock below does not deadlock;
        // finished is set after "finished" is recorded, so isFinished turning true means all four
        // names are in.
        note("finished");
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    // The tests poll this with waitFor to learn that the capture is over.
    bool isFinished() {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }
};

// Builds the common capture setup of one session, one photo output and one device input; configure
// has to run before the session starts.
struct Rig {
    AVCaptureSessionPtr session = AVCaptureSession::create();
    AVCapturePhotoOutputPtr output = AVCapturePhotoOutput::create();
    AVCaptureDeviceInputPtr input;
    bool configure(const AVCaptureDevicePtr& device) {
        // Every change sits between beginConfiguration and commitConfiguration, and commit runs
        // even when the input is refused, so the pair stays balanced.
        session->beginConfiguration();
        session->setSessionPreset(AVCaptureSessionPresetPhoto);
        NSErrorPtr error;
        input = AVCaptureDeviceInput::deviceInputWithDevice(device, &error);
        // A null input or a refused one makes ok false, and then neither the input nor the output
        // is added.
        bool ok = input && session->canAddInput(input);
        if (ok) session->addInput(input);
        // The output is added only after the input; ok does not say whether the output was
        // accepted.
        if (ok && session->canAddOutput(output)) session->addOutput(output);
        // Matte delivery is switched on exactly when the output reports it can deliver a matte,
        // which the tests show depends on the attached camera.
        output->setPortraitEffectsMatteDeliveryEnabled(output->isPortraitEffectsMatteDeliverySupported());
        session->commitConfiguration();
        return ok;
    }
    // Stopping in the destructor means a test that leaves early through a failed ASSERT still
    // stops its session.
    ~Rig() { session->stopRunning(); }
};

// Keeps the level of the latest systemPressureState change; it accepts any key and context, so it
// is registered only for that key.
struct PressureRecorder : NSKeyValueObserver {
    std::mutex mutex;
    AVCaptureSystemPressureLevel level;
    void observeValueForKeyPath(const std::string&, const void*, const NSKeyValueChange& change, void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        level = std::any_cast<AVCaptureSystemPressureState>(change.at(NSKeyValueChangeNewKey)).level;
    }
    // Read under the same lock the observer writes under.
    AVCaptureSystemPressureLevel last() {
        std::lock_guard<std::mutex> lock(mutex);
        return level;
    }
};

// A camera whose picture the test sets; it counts the frames read.
struct SwitchableSource : CaptureFrameSource {
    // Guards frame and reads; cv wakes waitForReads each time a frame is read.
    std::mutex mutex;
    std::condition_variable cv;
    CGImageRef frame;
    int reads = 0;
    OpenResult open(std::string&) override { return OpenResult::Opened; }
    bool read(CGImageRef& out) override {
        // The sleep is outside the lock, so show() is never held up behind it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));   // a camera's frame rate
        std::lock_guard<std::mutex> lock(mutex);
        // Hands out the frame last given to show; open always succeeds and read never fails, so a
        // running session keeps pulling frames until it stops.
        out = frame;
        ++reads;
        cv.notify_all();
        return true;
    }
    void close() override {}
    void show(CGImageRef f) {
        std::lock_guard<std::mutex> lock(mutex);
        frame = std::move(f);
        // Resetting the count makes waitForReads count only reads of the new frame.
        reads = 0;
    }
    // The frame shown has gone through the session this many times.
    bool waitForReads(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns false if n reads of the current frame have not happened within five seconds.
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return reads >= n; });
    }
};

// A grey picture at level 100 whose top part (a fraction of its rows) is at another level.
CGImageRef greyFrame(uint8_t level, double topFraction, uint8_t topLevel) {
    // For topFraction 0.5 the first 24 of the 48 rows take topLevel; for 0.1 the product 4.8 is
    // cut to 4 rows.
    const size_t w = 64, h = 48;
    std::vector<uint8_t> px(w * h * 3, level);
    // Each row is w * 3 bytes, so in this 64-wide frame row y spans bytes y * 192 up to (y + 1) *
    // 192.
    for (size_t y = 0; y < static_cast<size_t>(topFraction * h); ++y)
        std::fill(px.begin() + static_cast<long>(y * w * 3), px.begin() + static_cast<long>((y + 1) * w * 3), topLevel);
    // Three bytes a pixel, no alpha, rows packed at w * 3 bytes.
    return CGImage::createCopy(w, h, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data(), w * 3);
}

// The image drawn as it looks, RGB.
UIImagePtr drawnUpright(const UIImagePtr& image) {
    CGSize size = image->size();
    // A bytes-per-row of 0 lets the context pick its own stride; the result has four bytes a
    // pixel, alpha last, so its first three bytes are the colour meanAbsoluteDifference compares.
    CGContextRef ctx = CGBitmapContextCreate(nullptr, static_cast<size_t>(size.width), static_cast<size_t>(size.height),
                                             8, 0, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast);
    // Drawing into a rect of the image's displayed size applies its orientation tag, and the copy
    // blend mode replaces pixels instead of blending over the empty context.
    drawImageInRect(ctx, image, CGRectMake(0, 0, size.width, size.height), true, 1.0, kCGBlendModeCopy);
    UIImagePtr out = UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx));
    // The context is released only after CGBitmapContextCreateImage has made the image from it.
    CGContextRelease(ctx);
    return out;
}

// Mean absolute difference of the first three bytes of each pixel; 255 when the sizes differ.
double meanAbsoluteDifference(const UIImagePtr& a, const UIImagePtr& b) {
    const CGImage& x = *a->CGImage();
    const CGImage& y = *b->CGImage();
    // Returning the largest possible mean makes any tolerance check fail when the sizes differ.
    if (x.width() != y.width() || x.height() != y.height()) return 255;
    double sum = 0;
    // Each image is indexed with its own bytesPerRow and bytesPerPixel, so a three-byte RGB image
    // compares with a four-byte RGBA one; only the first three channels count.
    for (size_t r = 0; r < x.height(); ++r)
        for (size_t c = 0; c < x.width(); ++c)
            for (size_t k = 0; k < 3; ++k)
                sum += std::abs(int(x.data()[r * x.bytesPerRow() + c * x.bytesPerPixel() + k]) -
                                int(y.data()[r * y.bytesPerRow() + c * y.bytesPerPixel() + k]));
    // The divisor is width * height * 3; for 451 × 300 pixels that is 405900 values.
    return sum / double(x.width() * x.height() * 3);
}

class Capture : public ::testing::Test {
protected:
    // Putting the device list back and draining every dispatch queue keeps one test's cameras and
    // queued work from reaching the next test.
    void TearDown() override {
        resetCaptureDevices();
        dispatchWaitForAllQueues();
    }
    // Installs the cameras made from the file as the device list that AVCaptureDevice queries
    // return.
    void useFile(const std::string& path) { setCaptureDevicesForTesting(makeVirtualCameraDevices(path)); }
};

}   // namespace

TEST_F(Capture, HeicWithMatteMakesPortraitCamerasThatHandTheMatteWithEachPhoto) {
    REQUIRE_TEST_DATA(kHeic);
    useFile(testDataPath(kHeic));
    // A HEIC with a portrait matte yields a back dual camera and a front TrueDepth camera, and no
    // back wide-angle camera.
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
    // A static int gives a unique address to pass as the observation context, which
    // RunningRecorder compares against.
    static int context;
    running->context = &context;
    rig.session->addObserver(running, "running", NSKeyValueObservingOptionNew, &context);

    rig.session->startRunning();
    ASSERT_TRUE(rig.session->isRunning());
    // Frames arrive from the session's thread, so the first one is waited for before its width is
    // read.
    ASSERT_TRUE(waitFor([&] { return rig.session->latestFrame() != nullptr; }));
    EXPECT_EQ(rig.session->latestFrame()->width(), 512u);

    auto settings = AVCapturePhotoSettings::photoSettings();
    settings->setPortraitEffectsMatteDeliveryEnabled(true);
    auto photo = std::make_shared<PhotoRecorder>();
    rig.output->capturePhotoWithSettings(settings, photo);
    ASSERT_TRUE(waitFor([&] { return photo->isFinished(); }));
    // The four delegate calls come in this order, all on the queue labelled "photo output".
    EXPECT_EQ(photo->calls, (std::vector<std::string>{"begin", "capture", "processed", "finished"}));
    for (const std::string& q : photo->queues) EXPECT_EQ(q, "photo output");
    EXPECT_EQ(photo->uniqueID, settings->uniqueID());
    EXPECT_FALSE(photo->error);
    ASSERT_TRUE(photo->data);
    UIImagePtr decoded = UIImage::imageWithData(*photo->data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size().width, 512);
    ASSERT_TRUE(photo->matte && photo->matte->mattingImage());
    // The matte comes at half the frame's width: 256 against 512.
    EXPECT_EQ(photo->matte->mattingImage()->CGImage()->width(), 256u);

    rig.session->stopRunning();
    EXPECT_FALSE(rig.session->isRunning());
    // Starting and stopping give exactly one true and one false, in that order.
    EXPECT_EQ(running->seen(), (std::vector<bool>{true, false}));
}

TEST_F(Capture, PlainPhotoMakesWideAngleCamerasWithoutMatte) {
    REQUIRE_TEST_DATA(kPng);
    useFile(testDataPath(kPng));
    // A plain picture yields two wide-angle cameras, back first and then front.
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
    // The matte is asked for but not supported here, so the photo comes back without one instead
    // of failing.
    settings->setPortraitEffectsMatteDeliveryEnabled(true);
    auto photo = std::make_shared<PhotoRecorder>();
    rig.output->capturePhotoWithSettings(settings, photo);
    ASSERT_TRUE(waitFor([&] { return photo->isFinished(); }));
    ASSERT_TRUE(photo->data);
    UIImagePtr decoded = UIImage::imageWithData(*photo->data);
    ASSERT_TRUE(decoded);
    UIImagePtr original = UIImage::imageWithContentsOfFile(testDataPath(kPng));
    // The photo keeps the file's full size.
    EXPECT_EQ(decoded->size().width, original->size().width);
    EXPECT_EQ(decoded->size().height, original->size().height);
    EXPECT_FALSE(photo->matte);
}

// A plain PNG is decoded without FFmpeg, to the frame FFmpeg gives of it;
// the others still take the video path. Random pictures, so that nearly
// every byte value is seen.
TEST_F(Capture, PngPhotoGivesTheFrameFfmpegDecodes) {
    // params are handed to cv::imwrite as its encoder options.
    struct Case {
        const char* name;
        int type;
        std::vector<int> params;
    };
    const Case kCases[] = {
        {"RGB", CV_8UC3, {}},
        {"RGBA, the alpha dropped unblended", CV_8UC4, {}},
        {"grey", CV_8UC1, {}},
        {"16-bit RGB", CV_16UC3, {}},                                 // FFmpeg narrows it otherwise: the video path
        {"one bit a pixel", CV_8UC1, {cv::IMWRITE_PNG_BILEVEL, 1}},   // the video path too
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cv::Mat picture(37, 53, c.type);
        // Seeding with 7 in each case makes every picture the same on every run.
        cv::RNG rng(7);
        // The upper bound is exclusive, so 16-bit channels get 0 to 65535 and 8-bit ones 0 to 255.
        rng.fill(picture, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(c.type) == CV_16U ? 65536 : 256);
        // Every case writes over the same file.
        const std::string path = dir.file("photo.png");
        ASSERT_TRUE(cv::imwrite(path, picture, c.params));

        cv::VideoCapture ffmpeg(path, cv::CAP_FFMPEG);
        cv::Mat decoded;
        // GTEST_SKIP ends the whole test, not only this case.
        if (!ffmpeg.read(decoded)) GTEST_SKIP() << "FFmpeg reads no PNG here";
        // FFmpeg's frame, turned into three-byte RGB, is the reference the camera's frame has to
        // match byte for byte.
        CGImageRef expected = rgbFrameFromMat(decoded);
        ASSERT_TRUE(expected);

        auto devices = makeVirtualCameraDevices(path);
        ASSERT_EQ(devices.size(), 2u);
        // The frame source is driven directly, with no session, to read exactly one frame.
        std::shared_ptr<CaptureFrameSource> source = devices[0]->frameSource();
        std::string error;
        ASSERT_EQ(source->open(error), CaptureFrameSource::OpenResult::Opened) << error;
        CGImageRef frame;
        ASSERT_TRUE(source->read(frame));
        source->close();
        ASSERT_EQ(frame->width(), expected->width());
        ASSERT_EQ(frame->height(), expected->height());
        ASSERT_EQ(frame->bytesPerPixel(), 3u);
        // Rows are compared one at a time over width * 3 bytes, so padding at the end of a row
        // does not count.
        for (size_t y = 0; y < frame->height(); ++y)
            ASSERT_EQ(std::memcmp(frame->row(y), expected->row(y), frame->width() * 3), 0) << "row " << y;
    }
}

TEST_F(Capture, VideoFilePlaysItsFramesInTurn) {
    TempDir dir;
    std::string path = dir.file("clip.avi");
    {
        // The writer lives in its own block so the file is closed and complete before the cameras
        // open it.
        cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(64, 48));
        if (!writer.isOpened()) GTEST_SKIP() << "no video writer";
        // Four frames at grey levels 0, 60, 120 and 180.
        for (int i = 0; i < 4; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(i * 60)));
    }
    useFile(path);
    Rig rig;
    ASSERT_TRUE(rig.configure(AVCaptureDevice::devices()[0]));
    std::mutex m;
    std::vector<int> greys;
    rig.session->addFrameHandler([&](const CGImageRef& frame) {
        std::lock_guard<std::mutex> lock(m);
        // The first byte of each frame stands for its grey level.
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
    // Each frame differs from the one before, and the fifth matches the first within 8 since MJPG
    // is lossy: the clip plays through and starts over.
    for (size_t i = 1; i < 6; ++i) EXPECT_NE(greys[i], greys[i - 1]) << i;
    EXPECT_NEAR(greys[4], greys[0], 8);
}

TEST_F(Capture, OneCameraInputAtATimeAndOutputsOnce) {
    REQUIRE_TEST_DATA(kPng);
    useFile(testDataPath(kPng));
    auto devices = AVCaptureDevice::devices();
    auto session = AVCaptureSession::create();
    // A null error pointer is accepted.
    auto a = AVCaptureDeviceInput::deviceInputWithDevice(devices[0], nullptr);
    auto b = AVCaptureDeviceInput::deviceInputWithDevice(devices[1], nullptr);
    ASSERT_TRUE(session->canAddInput(a));
    session->addInput(a);
    // A second camera input is refused while one is in place, and a null input is refused too.
    EXPECT_FALSE(session->canAddInput(b));
    EXPECT_FALSE(session->canAddInput(nullptr));
    session->removeInput(a);
    EXPECT_TRUE(session->canAddInput(b));
    auto output = AVCapturePhotoOutput::create();
    // An output that belongs to no session has no video connection.
    EXPECT_FALSE(output->connectionWithMediaType(AVMediaTypeVideo));
    session->addInput(b);
    ASSERT_TRUE(session->canAddOutput(output));
    session->addOutput(output);
    // The same output cannot be added twice; once added it has a video connection, and the
    // session's device is the second camera.
    EXPECT_FALSE(session->canAddOutput(output));
    EXPECT_TRUE(output->connectionWithMediaType(AVMediaTypeVideo));
    EXPECT_EQ(session->videoDevice(), devices[1]);
}

TEST_F(Capture, NoCameraAndVanishedCameraGiveNoInput) {
    // An empty device list gives no default device.
    setCaptureDevicesForTesting({});
    EXPECT_TRUE(AVCaptureDevice::devices().empty());
    EXPECT_FALSE(AVCaptureDevice::defaultDeviceWithDeviceType(AVCaptureDeviceTypeBuiltInWideAngleCamera,
                                                              AVMediaTypeVideo, AVCaptureDevicePositionFront));
    NSErrorPtr error;
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(nullptr, &error));
    ASSERT_TRUE(error);
    // A null device gives the not-connected error code.
    EXPECT_EQ(error->code, AVErrorDeviceNotConnected);

    REQUIRE_TEST_DATA(kPng);
    auto devices = makeVirtualCameraDevices(testDataPath(kPng));
    // A disconnected device also gives no input; only the presence of an error is checked here,
    // not its code.
    devices[0]->disconnect();
    error.reset();
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(devices[0], &error));
    EXPECT_TRUE(error);
}

TEST_F(Capture, UnreadableFileMakesNoCameraAndTheLogSaysWhichAndWhy) {
    TempDir dir;
    // The file holds plain text, so no image decoder accepts it.
    dir.write("broken.jpg", "not a picture");
    // Giving the length 12 keeps the embedded zero bytes in the string.
    dir.write("broken.heic", std::string("\0\0\0\x18"
                                         "ftypheic",
                                         12) +
                                 "garbage after the brand");
    // Writing a file inside it creates the folder, which is then tried as a camera path.
    dir.write("folder/.keep", "");
    std::string fifo = dir.file("camera.fifo");
    // Mode 0600 limits the FIFO to its owner.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, reason;
    };
    const Case kCases[] = {
        {dir.file("missing.mov"), "No such file or directory"},
        {dir.file("broken.jpg"), "it is neither a photo nor a video"},
        {dir.file("broken.heic"), ""},
        // Nobody writes to the FIFO: a blocking open would never return.
        {fifo, "it is not a regular file"},
        {dir.file("folder"), "it is not a regular file"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        EXPECT_TRUE(makeVirtualCameraDevices(c.path).empty());
        // The lambda, called on the spot, joins the captured log lines into the failure message;
        // gtest evaluates a streamed message only when the check fails.
        EXPECT_TRUE(log.contains("Virtual camera: cannot use " + c.path + ": " + c.reason)) << [&] {
            std::string all;
            for (const std::string& l : log.lines()) all += l + "\n";
            return all;
        }();
    }

    // A photo asked of a session that does not run ends with an error.
    REQUIRE_TEST_DATA(kPng);
    useFile(testDataPath(kPng));
    Rig rig;
    ASSERT_TRUE(rig.configure(AVCaptureDevice::devices()[0]));
    auto photo = std::make_shared<PhotoRecorder>();
    // The session was configured but never started.
    rig.output->capturePhotoWithSettings(AVCapturePhotoSettings::photoSettings(), photo);
    ASSERT_TRUE(waitFor([&] { return photo->isFinished(); }));
    // The delegate still reaches its finished callback, with an error and no data.
    EXPECT_TRUE(photo->error);
    EXPECT_FALSE(photo->data);
}

TEST_F(Capture, PhotoHoldsTheSensorPixelsTaggedAsTheConnectionSays) {
    REQUIRE_TEST_DATA(kPng);
    auto devices = makeVirtualCameraDevices(testDataPath(kPng));
    UIImagePtr upright = UIImage::imageWithContentsOfFile(testDataPath(kPng));   // 451 × 300
    ASSERT_TRUE(upright);
    // held: how the phone is held; connection: the output's video orientation.
    struct Case {
        const char* name;
        long held, connection;
        bool front;
        size_t width;
        UIImageOrientation tag;
    };
    // width is the stored pixel width: 300 when the photo is stored turned from the file's 451 ×
    // 300, 451 when stored as the file is; tag is the orientation the photo carries.
    const Case kCases[] = {
        {"portrait, as a phone's back camera gives it", 1, 1, false, 300, UIImageOrientationRight},
        {"portrait, front camera", 1, 1, true, 300, UIImageOrientationRight},
        {"upside down on a portrait connection", 2, 1, false, 300, UIImageOrientationRight},
        {"upside down on its own connection", 2, 2, false, 300, UIImageOrientationLeft},
        {"landscape left, back", 3, 3, false, 451, UIImageOrientationUp},
        {"landscape left, front", 3, 3, true, 451, UIImageOrientationDown},
        {"landscape right, back", 4, 4, false, 451, UIImageOrientationDown},
        {"landscape right, front", 4, 4, true, 451, UIImageOrientationUp},
        {"face up counts as portrait", 5, 1, false, 300, UIImageOrientationRight},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Sets how the phone is held for this case, before the rig for it is built.
        setCaptureDeviceOrientation(c.held);
        Rig rig;
        ASSERT_TRUE(rig.configure(devices[c.front ? 1 : 0]));
        // The cast relies on the case values 1 to 4 being valid AVCaptureVideoOrientation values.
        rig.output->connectionWithMediaType(AVMediaTypeVideo)
            ->setVideoOrientation(static_cast<AVCaptureVideoOrientation>(c.connection));
        rig.session->startRunning();
        auto photo = std::make_shared<PhotoRecorder>();
        rig.output->capturePhotoWithSettings(AVCapturePhotoSettings::photoSettings(), photo);
        ASSERT_TRUE(waitFor([&] { return photo->isFinished(); }));
        ASSERT_TRUE(photo->data);
        UIImagePtr decoded = UIImage::imageWithData(*photo->data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->CGImage()->width(), c.width);
        EXPECT_EQ(decoded->imageOrientation(), c.tag);
        // Only when hold and connection agree, face up (5) counting as portrait (1), does drawing
        // by the tag reproduce the file: displayed width 451 and a mean difference under 4 levels.
        if (c.held == c.connection || (c.held == 5 && c.connection == 1)) {
            // Held as the connection says: the tag stands the pixels up.
            EXPECT_EQ(decoded->size().width, 451);
            EXPECT_LT(meanAbsoluteDifference(drawnUpright(decoded), upright), 4.0);
        }
    }
    // Sets the held orientation back to 1 for the tests that follow.
    setCaptureDeviceOrientation(1);
}

TEST_F(Capture, ACameraTakenByAnotherProgramInterruptsAndComesBackByItself) {
    REQUIRE_TEST_DATA(kPng);
    useFile(testDataPath(kPng));
    Rig rig;
    ASSERT_TRUE(rig.configure(AVCaptureDevice::devices()[0]));
    std::mutex m;
    std::vector<std::string> seen;
    auto& centre = NSNotificationCenter::defaultCenter();
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(what);
    };
    auto saw = [&](size_t n) {
        std::lock_guard<std::mutex> lock(m);
        return seen.size() >= n;
    };
    // Both observers name this session as sender, so notifications from other sessions are not
    // recorded.
    auto t1 = centre.addObserverForName(
        AVCaptureSessionWasInterruptedNotification, rig.session.get(), [&](const NSNotification& n) {
            // The reason arrives as a long in userInfo; the test expects 3 each time.
            note("interrupted " +
                 std::to_string(std::any_cast<long>(n.userInfo.at(AVCaptureSessionInterruptionReasonKey))));
        });
    auto t2 = centre.addObserverForName(AVCaptureSessionInterruptionEndedNotification, rig.session.get(),
                                        [&](const NSNotification&) { note("ended"); });
    rig.session->startRunning();
    ASSERT_TRUE(rig.session->isRunning());
    // Taking the camera elsewhere stops the session and posts one interruption.
    setVirtualCameraInUseElsewhere(true);
    ASSERT_TRUE(waitFor([&] { return saw(1); }));
    EXPECT_FALSE(rig.session->isRunning());
    EXPECT_TRUE(rig.session->isInterrupted());
    setVirtualCameraInUseElsewhere(false);
    // Freeing the camera posts the end and restarts the session with no call from the test.
    ASSERT_TRUE(waitFor([&] { return saw(2) && rig.session->isRunning(); }));

    // Taken before the start: the session runs once the camera is free.
    rig.session->stopRunning();
    setVirtualCameraInUseElsewhere(true);
    rig.session->startRunning();
    EXPECT_FALSE(rig.session->isRunning());
    // Checked without waiting: starting while the camera is taken posts the interruption before
    // startRunning returns.
    ASSERT_TRUE(saw(3));
    setVirtualCameraInUseElsewhere(false);
    ASSERT_TRUE(waitFor([&] { return saw(4) && rig.session->isRunning(); }));
    centre.removeObserver(t1);
    centre.removeObserver(t2);
    std::lock_guard<std::mutex> lock(m);
    // Both rounds give the same pair, each interruption with reason 3.
    EXPECT_EQ(seen, (std::vector<std::string>{"interrupted 3", "ended", "interrupted 3", "ended"}));
}

TEST_F(Capture, ALargeChangeOfTheSceneAfterAFocusPostsTheSubjectAreaChange) {
    auto source = std::make_shared<SwitchableSource>();
    // A device built from a description and the switchable source, so the test controls every
    // frame the session sees.
    AVCaptureDevice::Description d;
    d.uniqueID = "scene";
    d.pointsOfInterest = true;
    auto device = std::make_shared<AVCaptureDevice>(d, source);
    Rig rig;
    ASSERT_TRUE(rig.configure(device));
    std::atomic<int> posted{0};
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        AVCaptureDeviceSubjectAreaDidChangeNotification, device.get(), [&](const NSNotification&) { ++posted; });
    // The baseline frame is a uniform grey 100.
    source->show(greyFrame(100, 0, 0));
    rig.session->startRunning();
    // Without monitoring nothing is measured.
    source->show(greyFrame(100, 1.0, 250));
    // Three reads of the all-250 frame pass while monitoring is off; the later check that posted
    // is 0 shows none of them was posted.
    ASSERT_TRUE(source->waitForReads(3));
    source->show(greyFrame(100, 0, 0));
    ASSERT_TRUE(source->waitForReads(3));   // no older frame is on its way
    ASSERT_TRUE(device->lockForConfiguration(nullptr));
    device->setSubjectAreaChangeMonitoringEnabled(true);
    device->unlockForConfiguration();
    // Three reads after enabling give the monitor frames of the current scene before anything
    // changes.
    ASSERT_TRUE(source->waitForReads(3));
    // A small change (a tenth of the picture a little brighter) is the same subject.
    source->show(greyFrame(100, 0.1, 150));
    // Four of 48 rows go from 100 to 150, a mean shift of about 4 levels over the frame, and
    // nothing is posted.
    ASSERT_TRUE(source->waitForReads(3));
    EXPECT_EQ(posted.load(), 0);
    // Half the picture replaced: once.
    source->show(greyFrame(100, 0.5, 250));
    // 24 of 48 rows go from 100 to 250, a mean shift of 75 levels over the frame.
    ASSERT_TRUE(waitFor([&] { return posted.load() == 1; }));
    ASSERT_TRUE(source->waitForReads(3));
    // Three more reads of the same changed frame post nothing further.
    EXPECT_EQ(posted.load(), 1);
    NSNotificationCenter::defaultCenter().removeObserver(token);
}

TEST(SystemPressure, ThermalZonesGiveTheLevelOfTheHottestAgainstItsCriticalPoint) {
    struct Zone {
        long temp;
        long critical;
    };   // millidegrees; 0: no trip point
    struct Case {
        const char* name;
        std::vector<Zone> zones;
        std::optional<AVCaptureSystemPressureLevel> level;
    };
    // Each zone gets a passive trip point at 70000, and a critical one only when critical is
    // non-zero.
    const Case kCases[] = {
        {"no zone", {}, std::nullopt},
        {"cool", {{45000, 0}}, AVCaptureSystemPressureLevelNominal},
        {"warm against the default point", {{80000, 0}}, AVCaptureSystemPressureLevelFair},
        {"the hottest decides", {{40000, 0}, {88000, 100000}}, AVCaptureSystemPressureLevelSerious},
        {"close to its point", {{95000, 100000}}, AVCaptureSystemPressureLevelCritical},
        {"at its point", {{100000, 100000}}, AVCaptureSystemPressureLevelShutdown},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A cooling device entry is written in each directory next to the zones.
        dir.write("cooling_device0/type", "Processor\n");
        for (size_t i = 0; i < c.zones.size(); ++i) {
            std::string zone = "thermal_zone" + std::to_string(i) + "/";
            dir.write(zone + "temp", std::to_string(c.zones[i].temp) + "\n");
            dir.write(zone + "trip_point_0_type", "passive\n");
            dir.write(zone + "trip_point_0_temp", "70000\n");
            // With critical 0 no trip_point_1 files are written, and the cases show a level still
            // comes from a default point.
            if (c.zones[i].critical) {
                dir.write(zone + "trip_point_1_type", "critical\n");
                dir.write(zone + "trip_point_1_temp", std::to_string(c.zones[i].critical) + "\n");
            }
        }
        // Each case reads a fresh temporary directory laid out like the sysfs thermal tree.
        EXPECT_EQ(systemPressureLevelFromThermalZones(dir.path()), c.level);
    }
    // A root that does not exist gives no level at all, as a root with no zone does.
    EXPECT_EQ(systemPressureLevelFromThermalZones("/nonexistent/thermal"), std::nullopt);
}

TEST_F(Capture, ThermalZonesDriveTheCamerasPressureAndShutdownInterrupts) {
    REQUIRE_TEST_DATA(kPng);
    TempDir dir;
    dir.write("thermal_zone0/temp", "40000\n");
    // Points pressure readings at the temporary directory; rewriting its temp file below changes
    // the level the cameras report.
    setThermalZoneRoot(dir.path());
    useFile(testDataPath(kPng));
    AVCaptureDevicePtr device = AVCaptureDevice::devices()[0];
    Rig rig;
    ASSERT_TRUE(rig.configure(device));
    auto pressure = std::make_shared<PressureRecorder>();
    static int context;
    // The recorder observes the device, not the session.
    device->addObserver(pressure, "systemPressureState", NSKeyValueObservingOptionNew, &context);
    std::atomic<long> reason{0};
    std::atomic<int> ended{0};
    auto& centre = NSNotificationCenter::defaultCenter();
    auto t1 = centre.addObserverForName(
        AVCaptureSessionWasInterruptedNotification, rig.session.get(), [&](const NSNotification& n) {
            reason = std::any_cast<long>(n.userInfo.at(AVCaptureSessionInterruptionReasonKey));
        });
    auto t2 = centre.addObserverForName(AVCaptureSessionInterruptionEndedNotification, rig.session.get(),
                                        [&](const NSNotification&) { ++ended; });
    rig.session->startRunning();
    dir.write("thermal_zone0/temp", "88000\n");
    // 88000 with no trip points written gives the serious level.
    ASSERT_TRUE(waitFor([&] { return pressure->last() == AVCaptureSystemPressureLevelSerious; }));
    dir.write("thermal_zone0/temp", "106000\n");
    // At 106000 the session is interrupted with reason 5 and stops.
    ASSERT_TRUE(waitFor([&] { return reason.load() == 5; }));
    EXPECT_FALSE(rig.session->isRunning());
    EXPECT_EQ(device->systemPressureState().level, AVCaptureSystemPressureLevelShutdown);
    dir.write("thermal_zone0/temp", "50000\n");
    // The session may run again a moment before the device reports the new level.
    ASSERT_TRUE(waitFor([&] {
        return ended.load() == 1 && rig.session->isRunning() &&
               device->systemPressureState().level == AVCaptureSystemPressureLevelNominal;
    }));
    centre.removeObserver(t1);
    centre.removeObserver(t2);
    // Removed before the rig goes away, so nothing more reaches the recorder.
    device->removeObserver(pressure.get(), "systemPressureState", &context);
    rig.session->stopRunning();
    setThermalZoneRoot("");

    // No zone: the level stays nominal, and the log says why once.
    TempDir empty;
    setThermalZoneRoot(empty.path());
    LogCapture log;
    Rig again;
    // The second camera, read against a root that holds no zone.
    ASSERT_TRUE(again.configure(AVCaptureDevice::devices()[1]));
    again.session->startRunning();
    // The log names the root that was searched.
    ASSERT_TRUE(waitFor([&] { return log.contains("no thermal zone under " + empty.path()); }));
    EXPECT_EQ(AVCaptureDevice::devices()[1]->systemPressureState().level, AVCaptureSystemPressureLevelNominal);
    again.session->stopRunning();
    setThermalZoneRoot("");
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
            // The error arrives as an NSErrorPtr under AVCaptureSessionErrorKey; only its code is
            // kept.
            code = std::any_cast<NSErrorPtr>(n.userInfo.at(AVCaptureSessionErrorKey))->code;
        });
    rig.session->startRunning();
    ASSERT_TRUE(rig.session->isRunning());
    // Disconnecting while running ends the session with a runtime error.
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
    // seen and reason are plain locals read right after the calls, so the test expects each
    // notification to be delivered before interrupt and endInterruption return.
    std::vector<std::string> seen;
    long reason = 0;
    auto& centre = NSNotificationCenter::defaultCenter();
    auto t1 = centre.addObserverForName(
        AVCaptureSessionWasInterruptedNotification, rig.session.get(), [&](const NSNotification& n) {
            seen.push_back("interrupted");
            reason = std::any_cast<long>(n.userInfo.at(AVCaptureSessionInterruptionReasonKey));
        });
    auto t2 = centre.addObserverForName(AVCaptureSessionInterruptionEndedNotification, rig.session.get(),
                                        [&](const NSNotification&) { seen.push_back("ended"); });
    // The named reason arrives in userInfo as 3.
    rig.session->interrupt(AVCaptureSessionInterruptionReasonVideoDeviceInUseByAnotherClient);
    EXPECT_FALSE(rig.session->isRunning());
    EXPECT_TRUE(rig.session->isInterrupted());
    rig.session->endInterruption();
    // Ending the interruption restarts the session at once.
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
    // The swap sits in one configuration block, so the session is never committed with no input.
    rig.session->beginConfiguration();
    rig.session->removeInput(rig.input);
    ASSERT_TRUE(rig.session->canAddInput(front));
    rig.session->addInput(front);
    rig.session->commitConfiguration();
    // The session keeps running through the change, reports the front camera, and frames from it
    // arrive.
    EXPECT_TRUE(rig.session->isRunning());
    EXPECT_EQ(rig.session->videoDevice(), devices[1]);
    EXPECT_TRUE(waitFor([&] { return rig.session->latestFrame() != nullptr; }));
}

TEST_F(Capture, FocusAndExposureChangeOnlyUnderTheLock) {
    REQUIRE_TEST_DATA(kPng);
    auto device = makeVirtualCameraDevices(testDataPath(kPng))[0];
    // Without the lock the focus mode change is ignored and continuous autofocus stays.
    device->setFocusMode(AVCaptureFocusModeAutoFocus);
    EXPECT_EQ(device->focusMode(), AVCaptureFocusModeContinuousAutoFocus);
    ASSERT_TRUE(device->lockForConfiguration(nullptr));
    // Under the lock every setter takes effect, the points of interest included.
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
    // Calling subjectAreaChanged directly delivers one notification before it returns.
    device->subjectAreaChanged();
    EXPECT_EQ(posted, 1);
    NSNotificationCenter::defaultCenter().removeObserver(token);

    // Once another process holds the device, locking fails with this error code.
    device->setLockedByAnotherProcess(true);
    NSErrorPtr error;
    EXPECT_FALSE(device->lockForConfiguration(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, AVErrorDeviceLockedForConfigurationByAnotherProcess);
}

TEST_F(Capture, AccessQuestionIsAnsweredOnAQueueOfItsOwn) {
    for (bool grant : {true, false}) {
        SCOPED_TRACE(grant);
        // Each round resets the status to not determined and sets the answer the request will get.
        setCaptureAuthorizationForTesting(AVAuthorizationStatusNotDetermined, grant);
        EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo),
                  AVAuthorizationStatusNotDetermined);
        std::mutex m;
        std::condition_variable cv;
        std::optional<bool> answer;
        std::string queue;
        // The handler records the answer and the label of the queue it runs on, then wakes the
        // waiting test.
        AVCaptureDevice::requestAccessForMediaType(AVMediaTypeVideo, [&](bool granted) {
            std::lock_guard<std::mutex> lock(m);
            answer = granted;
            queue = currentQueueLabel();
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, grant);
        // The handler must not run on the queue carrying the main thread's label.
        EXPECT_NE(queue, "com.apple.main-thread");
        // After the answer, the stored status follows it: authorized when granted, denied
        // otherwise.
        EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo),
                  grant ? AVAuthorizationStatusAuthorized : AVAuthorizationStatusDenied);
    }
}

TEST(CapturePhoto, SettingsHaveIdsOfTheirOwnAndTheMatteTurnsWithTheExifOrientation) {
    auto a = AVCapturePhotoSettings::photoSettings();
    // Each settings object gets its own uniqueID, and the codec named in the format is kept.
    auto b = AVCapturePhotoSettings::photoSettingsWithFormat({{AVVideoCodecKey, AVVideoCodecTypeHEVC}});
    EXPECT_NE(a->uniqueID(), b->uniqueID());
    EXPECT_EQ(b->codec(), AVVideoCodecTypeHEVC);

    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6};   // 3 wide, 2 high
    auto matte = AVPortraitEffectsMatte(UIImage::imageWithCGImage(
        CGImage::createCopy(3, 2, 1, CGColorSpaceModel::Monochrome, kCGImageAlphaNone, px.data(), 3)));
    struct Case {
        int exif;
        size_t width;
        uint8_t first;
    };
    // The 3 × 2 matte holds rows 1 2 3 and 4 5 6: orientation 1 keeps it, 3 turns it half round so
    // 6 comes first, 6 turns it a quarter clockwise to 2 wide with 4 first, 8 a quarter
    // anticlockwise with 3 first.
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
    // Suspensions count up, so two suspends need two resumes before the queue runs again.
    dispatch_suspend(queue);
    dispatch_suspend(queue);
    dispatch_async(queue, [&] { ++ran; });
    // Every worker that was started has ended: a block let through would have run.
    dispatchWaitForAllQueues();
    EXPECT_EQ(ran.load(), 0);
    dispatch_resume(queue);
    dispatchWaitForAllQueues();
    // One resume still leaves the queue suspended, so the block has not run.
    EXPECT_EQ(ran.load(), 0);
    dispatch_resume(queue);
    // On a serial queue dispatch_sync runs after the earlier async block, so once it returns that
    // block has run.
    dispatch_sync(queue, [] {});
    EXPECT_EQ(ran.load(), 1);
}

TEST(ImageData, DecodesFileBytesAndRefusesOthers) {
    // A 4 × 3 RGB image, every byte 200, rows of 12 bytes.
    std::vector<uint8_t> px(4 * 3 * 3, 200);
    auto image = UIImage::imageWithCGImage(
        CGImage::createCopy(4, 3, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data(), 12));
    // Both encodings have to decode back to the same size.
    for (auto bytes : {UIImagePNGRepresentation(image), UIImageJPEGRepresentation(image, 0.9)}) {
        ASSERT_TRUE(bytes);
        UIImagePtr back = UIImage::imageWithData(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size().width, 4);
        EXPECT_EQ(back->size().height, 3);
    }
    LogCapture log;
    // Empty data and the six given bytes both give no image, and the log records the failure.
    EXPECT_FALSE(UIImage::imageWithData({}));
    EXPECT_FALSE(UIImage::imageWithData({0xFF, 0xD8, 0xFF, 0, 1, 2}));
    EXPECT_TRUE(log.contains("cannot read image"));
}
