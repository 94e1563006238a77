// SPDX-License-Identifier: GPL-3.0-or-later
// The picker's capture screen. The session is configured, started and stopped
// on a queue of the screen's, as those calls block; the photo comes back on
// the output's queue and is handed to the main queue.
#include "platform/ui/camera_still_screen.h"

#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/graphics/context.h"
#include "platform/ui/device.h"
#include "platform/ui/screen.h"

namespace {

// The height of the bottom bar that holds the buttons. The preview fills the screen above it, and
// the buttons sit 20 points below the bar's top.
constexpr CGFloat kBarHeight = 88;

// A capture screen is made only while some capture device is listed. A null result stands for no
// camera.
class CaptureStillSource : public CameraStillSource {
public:
    bool isCameraAvailable() override { return !AVCaptureDevice::devices().empty(); }
    UIViewControllerPtr makeCaptureScreen(std::function<void(const UIImagePtr&)> done) override {
        if (!isCameraAvailable()) return nullptr;
        return std::make_shared<CameraStillScreen>(std::move(done));
    }
};

// Hands the photo's file to the screen, which it holds only weakly.
class StillDelegate : public AVCapturePhotoCaptureDelegate {
public:
    // The screen is held only weakly, so a capture still in flight neither keeps the screen alive
    // nor reaches it after it is gone.
    explicit StillDelegate(std::weak_ptr<UIViewController> screen) : screen_(std::move(screen)) {}
    void captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput&, const AVCapturePhoto& photo,
                                                    const NSErrorPtr& error) override {
        // On an error the data stays null, which photoTaken treats as no photo, turning the
        // shutter back on.
        if (error) NSLog("Error capturing photo: %@", error);
        NSDataPtr data = error ? nullptr : photo.fileDataRepresentation();
        std::weak_ptr<UIViewController> weak = screen_;
        // The cast holds because the only StillDelegate here is made by takePhoto from the screen
        // itself.
        dispatch_async(dispatch_get_main_queue(), [weak, data] {
            if (auto s = std::static_pointer_cast<CameraStillScreen>(weak.lock())) s->photoTaken(data);
        });
    }

private:
    std::weak_ptr<UIViewController> screen_;
};

// The back wide-angle camera comes first, then the front and unspecified positions, then the first
// listed device. With none at all the result is null, so making the input fails and the screen
// shows its failure.
AVCaptureDevicePtr firstCamera() {
    for (AVCaptureDevicePosition p :
         {AVCaptureDevicePositionBack, AVCaptureDevicePositionFront, AVCaptureDevicePositionUnspecified})
        if (auto d = AVCaptureDevice::defaultDeviceWithDeviceType(AVCaptureDeviceTypeBuiltInWideAngleCamera,
                                                                  AVMediaTypeVideo, p))
            return d;
    auto all = AVCaptureDevice::devices();
    return all.empty() ? nullptr : all.front();
}

}   // namespace

std::shared_ptr<CameraStillSource> makeCaptureStillSource() { return std::make_shared<CaptureStillSource>(); }

// Presented over the full screen, so the presenting controller's view stays beneath.
CameraStillScreen::CameraStillScreen(Done done) : done_(std::move(done)) {
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

// The observers are removed so the centre keeps no blocks for a screen that is going.
CameraStillScreen::~CameraStillScreen() {
    for (NSNotificationObserver& o : observers_) NSNotificationCenter::defaultCenter().removeObserver(o);
    // The session must not outlive its queue's last block; stopping is that block.
    if (session_ && queue_) {
        AVCaptureSessionPtr session = session_;
        // The session is captured by value, so it lives until this last stop has run on the queue,
        // after the screen itself is destroyed.
        dispatch_async(queue_, [session] { session->stopRunning(); });
    }
}

void CameraStillScreen::loadView() {
    CGRect screen = UIScreen::mainScreen().bounds();
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor::blackColor());
    // The preview takes the whole screen above the bar, and the capture preview layer is later
    // built on this view.
    preview_ = std::make_shared<UIView>(CGRectMake(0, 0, screen.size.width, screen.size.height - kBarHeight));
    root->addSubview(preview_);
    CGFloat y = screen.size.height - kBarHeight + 20;
    shutter_ = std::make_shared<UIButton>(CGRectMake(screen.size.width / 2 - 60, y, 120, 48));
    shutter_->setTitle("Take Photo", UIControlStateNormal);
    shutter_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    shutter_->setBackgroundColor(UIColor(0.2, 0.2, 0.2, 1));
    shutter_->layer().setCornerRadius(24);
    auto cancel = std::make_shared<UIButton>(CGRectMake(8, y, 90, 48));
    cancel->setTitle("Cancel", UIControlStateNormal);
    cancel->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    // shared_from_this requires the screen to be owned by a shared pointer before its view loads.
    // The buttons' targets are the screen's own methods.
    auto me = std::static_pointer_cast<CameraStillScreen>(shared_from_this());
    shutter_->addTarget(me, &CameraStillScreen::takePhoto, UIControlEventTouchUpInside);
    cancel->addTarget(me, &CameraStillScreen::cancel, UIControlEventTouchUpInside);
    root->addSubview(shutter_);
    root->addSubview(cancel);
    // Centred vertically over the preview and 80 points high, with as many lines as the text
    // needs. It stays hidden until showFailure is given text.
    failure_ =
        std::make_shared<UILabel>(CGRectMake(20, preview_->frame().size.height / 2 - 40, screen.size.width - 40, 80));
    failure_->setTextColor(UIColor::whiteColor());
    failure_->setTextAlignment(NSTextAlignmentCenter);
    failure_->setNumberOfLines(0);
    failure_->setHidden(true);
    root->addSubview(failure_);
    setView(root);
}

// Configuring and starting run in that order on the serial queue, because those calls block. A
// stop queued later, from viewWillDisappear or the destructor, waits behind them and cannot
// overtake the start.
void CameraStillScreen::viewDidLoad() {
    UIViewController::viewDidLoad();
    session_ = AVCaptureSession::create();
    output_ = AVCapturePhotoOutput::create();
    previewLayer_ = std::make_shared<AVCaptureVideoPreviewLayer>(preview_.get());
    previewLayer_->setSession(session_);
    queue_ = dispatch_queue_create("camera still queue", DISPATCH_QUEUE_SERIAL);
    observeSession();
    AVCaptureSessionPtr session = session_;
    AVCapturePhotoOutputPtr output = output_;
    // The block holds the session and output strongly but the screen weakly, so a dismissed screen
    // is not kept alive by its configuration.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    dispatch_async(queue_, [session, output, weak] {
        session->beginConfiguration();
        session->setSessionPreset(AVCaptureSessionPresetPhoto);
        NSErrorPtr error;
        AVCaptureDeviceInputPtr input = AVCaptureDeviceInput::deviceInputWithDevice(firstCamera(), &error);
        // When the camera input cannot be added, the output is still added and the configuration
        // committed. The session is then never started, and the screen shows the failure on the
        // main queue.
        bool added = input && session->canAddInput(input);
        if (added)
            session->addInput(input);
        else
            NSLog("Could not add the camera to the session: %@", error);
        if (session->canAddOutput(output)) session->addOutput(output);
        session->commitConfiguration();
        if (!added) {
            dispatch_async(dispatch_get_main_queue(), [weak] {
                if (auto s = std::static_pointer_cast<CameraStillScreen>(weak.lock()))
                    s->showFailure(NSLocalizedString("Unable to capture media", ""));
            });
            return;
        }
        session->startRunning();
    });
}

// The session posts from its threads; the screen changes on the main queue.
void CameraStillScreen::observeSession() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Each notification block holds only this helper, which posts the step to the main queue and
    // runs it only if the screen still exists.
    auto onMain = [weak](std::function<void(CameraStillScreen&)> step) {
        dispatch_async(dispatch_get_main_queue(), [weak, step] {
            if (auto s = std::static_pointer_cast<CameraStillScreen>(weak.lock())) step(*s);
        });
    };
    NSNotificationCenter& centre = NSNotificationCenter::defaultCenter();
    observers_.push_back(centre.addObserverForName(
        AVCaptureSessionRuntimeErrorNotification, session_.get(), [onMain](const NSNotification& n) {
            NSErrorPtr error;
            auto it = n.userInfo.find(AVCaptureSessionErrorKey);
            // With no error entry in the notification, the error stays null and is logged as such.
            if (it != n.userInfo.end()) error = std::any_cast<NSErrorPtr>(it->second);
            NSLog("Camera: capture session runtime error: %@", error);
            onMain([](CameraStillScreen& s) { s.showFailure(NSLocalizedString("Unable to capture media", "")); });
        }));
    observers_.push_back(centre.addObserverForName(
        AVCaptureSessionWasInterruptedNotification, session_.get(), [onMain](const NSNotification&) {
            onMain([](CameraStillScreen& s) { s.showFailure(NSLocalizedString("Camera Unavailable", "")); });
        }));
    observers_.push_back(centre.addObserverForName(
        AVCaptureSessionInterruptionEndedNotification, session_.get(),
        [onMain](const NSNotification&) { onMain([](CameraStillScreen& s) { s.showFailure(""); }); }));
}

// Empty text means the camera works, so the label is hidden and the shutter enabled. Any other
// text shows the label and disables the shutter.
void CameraStillScreen::showFailure(const std::string& text) {
    failure_->setText(text);
    failure_->setHidden(text.empty());
    shutter_->setEnabled(text.empty());
}

// A hidden label counts as no failure, even if its text remains.
std::string CameraStillScreen::failureText() const { return failure_->isHidden() ? std::string() : failure_->text(); }

void CameraStillScreen::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    AVCaptureSessionPtr session = session_;
    // The stop is queued behind any configuration still running, so it comes after the start.
    if (session) dispatch_async(queue_, [session] { session->stopRunning(); });
}

void CameraStillScreen::takePhoto(UIControl*) {
    // The shutter stays off until a failed capture turns it back on or the screen answers, so a
    // second capture cannot start meanwhile.
    shutter_->setEnabled(false);
    AVCapturePhotoOutputPtr output = output_;
    // A new delegate is made for each capture, holding the screen weakly.
    auto delegate = std::make_shared<StillDelegate>(weak_from_this());
    // The picker's photo stands as the device is held, as a phone's camera app does.
    long held = UIDevice::currentDevice().orientation();
    dispatch_async(queue_, [output, delegate, held] {
        // Only device orientations from portrait to landscape left are cast straight to the
        // connection's orientation. Any other value leaves the connection's orientation as it was.
        if (AVCaptureConnectionPtr connection = output->connectionWithMediaType(AVMediaTypeVideo);
            connection && held >= AVCaptureVideoOrientationPortrait && held <= AVCaptureVideoOrientationLandscapeLeft)
            connection->setVideoOrientation(static_cast<AVCaptureVideoOrientation>(held));
        output->capturePhotoWithSettings(AVCapturePhotoSettings::photoSettings(), delegate);
    });
}

void CameraStillScreen::cancel(UIControl*) { answer(nullptr); }

bool CameraStillScreen::accessibilityPerformEscape() {
    // answer clears done_, so after an answer escape is declined.
    if (!done_) return false;   // answered already, on its way out
    cancel(nullptr);
    return true;
}

void CameraStillScreen::photoTaken(const NSDataPtr& data) {
    // Null data, or data that does not decode, leaves still null.
    UIImagePtr still = data ? UIImage::imageWithData(*data) : nullptr;
    if (still && still->imageOrientation() != UIImageOrientationUp) {
        // Drawn as it looks, so the still's pixels stand upright.
        CGSize size = still->size();
        // The context takes the still's point size truncated to whole pixels, with 8 bits per
        // component and a row length left to the context.
        CGContextRef ctx =
            CGBitmapContextCreate(nullptr, static_cast<size_t>(size.width), static_cast<size_t>(size.height), 8, 0,
                                  CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast);
        UIImagePtr upright;
        if (ctx) {
            drawImageInRect(ctx, still, CGRectMake(0, 0, size.width, size.height), true, 1.0, kCGBlendModeCopy);
            if (CGImageRef cg = CGBitmapContextCreateImage(ctx)) upright = UIImage::imageWithCGImage(cg);
            CGContextRelease(ctx);
        }
        // If the context or its image could not be made, upright stays null. The still then counts
        // as missing, and the shutter comes back.
        still = upright;
    }
    if (!still) {
        // Nothing came: the camera stays for another try.
        NSLog("No photo data resource");
        shutter_->setEnabled(true);
        return;
    }
    answer(still);
}

void CameraStillScreen::answer(const UIImagePtr& still) {
    // done_ is moved out and cleared before the call, so a second answer (cancel after the photo,
    // or escape) does nothing. A moved-from std::function is left in an unspecified state, so it
    // is set to null explicitly.
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(still);
}
