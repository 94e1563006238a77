// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen's life cycle: the session queue, camera access, the
// configuration of the session, start and stop, the observers and the
// start-up alerts.
#include "acquisition/av_cam_camera_view_controller.h"

#include "acquisition/capture_discovery_utilities.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

#include <cstdio>

namespace {

// The two ints exist only for their addresses: each gives a distinct pointer that is passed as the
// observation context, and observeValueForKeyPath compares against these pointers to tell the
// session's "running" changes from the camera's pressure changes.
int sessionRunningContextToken;
int systemPressureContextToken;
void* const sessionRunningContext = &sessionRunningContextToken;
void* const systemPressureContext = &systemPressureContextToken;

// The settings page of the application; the host decides what opens it.
constexpr const char* UIApplicationOpenSettingsURLString = "app-settings:";

}   // namespace

// Parses the leading "major.minor" of the system version, and a missing part stays 0. For example,
// "12" checked against (12, 0) gives 12 == 12 and 0 >= 0, so the result is true, while "11.4"
// against (12, 0) is false.
bool AVCamCameraViewController::systemVersionAtLeast(int major, int minor) {
    std::string v = UIDevice::currentDevice().systemVersion();
    int ma = 0, mi = 0;
    std::sscanf(v.c_str(), "%d.%d", &ma, &mi);
    return ma > major || (ma == major && mi >= minor);
}

AVCamCameraViewController::~AVCamCameraViewController() {
    // A screen that goes with observers still registered must not be called later.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// The lock is needed because the delegate is read both from the session queue, during capture
// processing, and from the main queue. The result is null once the delegate has been released
// elsewhere.
std::shared_ptr<AVCamDelegate> AVCamCameraViewController::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_.lock();
}

void AVCamCameraViewController::setDelegate(const std::shared_ptr<AVCamDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = delegate;
}

size_t AVCamCameraViewController::inProgressPhotoCaptureDelegatesCount() const {
    return inProgressPhotoCaptureDelegates_.size();
}

// Each outlet is held weakly, so a button that no longer exists is skipped rather than touched.
void AVCamCameraViewController::setControlsEnabled(bool camera, bool done, bool photo) {
    if (auto b = cameraButton()) b->setEnabled(camera);
    if (auto b = doneButton()) b->setEnabled(done);
    if (auto b = photoButton()) b->setEnabled(photo);
}

void AVCamCameraViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Every control except Done starts disabled, so the user can still leave. The "running"
    // observation enables the rest once the session actually runs.
    setControlsEnabled(false, true, false);
    session_ = AVCaptureSession::create();
    // Discovers the three built-in kinds at any position. The camera switch picks from this list,
    // and the number of distinct positions in it decides whether the camera button is enabled.
    videoDeviceDiscoverySession_ = AVCaptureDeviceDiscoverySession::discoverySessionWithDeviceTypes(
        {AVCaptureDeviceTypeBuiltInWideAngleCamera, AVCaptureDeviceTypeBuiltInDualCamera,
         AVCaptureDeviceTypeBuiltInTrueDepthCamera},
        AVMediaTypeVideo, AVCaptureDevicePositionUnspecified);
    if (auto preview = previewView()) preview->setSession(session_);
    // Session work goes through this serial queue, so configuration, start, stop, camera switches
    // and captures never overlap with each other.
    sessionQueue_ = dispatch_queue_create("session queue", DISPATCH_QUEUE_SERIAL);
    // Success is assumed until the access check below or configureSession lowers it.
    setupResult_.store(setupSucceeded);

    // Authorized leaves the result as it is, and not yet asked suspends the queue. Any other
    // status falls to the default and marks the camera not authorized, which makes
    // configureSession return at once and viewWillAppear show the permission alert.
    switch (AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo)) {
    case AVAuthorizationStatusAuthorized: break;
    case AVAuthorizationStatusNotDetermined: {
        // Configuration waits for the answer, so it sees the final result.
        dispatch_suspend(sessionQueue_);
        // Capturing the reference keeps the screen alive until the answer comes back.
        auto me = self();
        AVCaptureDevice::requestAccessForMediaType(AVMediaTypeVideo, [me](bool granted) {
            if (!granted) me->setupResult_.store(setupCameraNotAuthorized);
            // The queue is resumed for both answers. Without this the queue would stay suspended
            // and no session work would ever run.
            dispatch_resume(me->sessionQueue_);
        });
        break;
    }
    default: setupResult_.store(setupCameraNotAuthorized); break;
    }

    auto me = self();
    // This block is enqueued after a possible suspend, so it runs only once the access answer has
    // set the final result.
    dispatch_async(sessionQueue_, [me] { me->configureSession(); });
    // The spinner is a view, so it is made and attached on the main queue. The capture's
    // processing block shows and stops it.
    dispatch_async(dispatch_get_main_queue(), [me] {
        me->spinner_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhiteLarge);
        me->spinner_->setColor(UIColor::yellowColor());
        if (auto preview = me->previewView()) preview->addSubview(me->spinner_);
    });
}

void AVCamCameraViewController::configureSession() {
    // When access was refused, the session is left without inputs or outputs.
    if (setupResult_.load() != setupSucceeded) return;
    // Every exit below commits, which keeps beginConfiguration and commitConfiguration paired.
    session_->beginConfiguration();
    session_->setSessionPreset(AVCaptureSessionPresetPhoto);

    // The cameras are tried in order: back dual camera, then back wide-angle, then front
    // wide-angle.
    AVCaptureDevicePtr videoDevice = AVCaptureDevice::defaultDeviceWithDeviceType(
        AVCaptureDeviceTypeBuiltInDualCamera, AVMediaTypeVideo, AVCaptureDevicePositionBack);
    if (!videoDevice)
        videoDevice = AVCaptureDevice::defaultDeviceWithDeviceType(AVCaptureDeviceTypeBuiltInWideAngleCamera,
                                                                   AVMediaTypeVideo, AVCaptureDevicePositionBack);
    if (!videoDevice)
        videoDevice = AVCaptureDevice::defaultDeviceWithDeviceType(AVCaptureDeviceTypeBuiltInWideAngleCamera,
                                                                   AVMediaTypeVideo, AVCaptureDevicePositionFront);
    NSErrorPtr error;
    AVCaptureDeviceInputPtr input = AVCaptureDeviceInput::deviceInputWithDevice(videoDevice, &error);
    // A failure marks the setup as failed, so viewWillAppear shows the "Unable to capture media"
    // alert instead of starting the session.
    if (!input) {
        NSLog("Could not create video device input: %@", error);
        setupResult_.store(setupConfigurationFailed);
        session_->commitConfiguration();
        return;
    }
    if (session_->canAddInput(input)) {
        session_->addInput(input);
        // observingPressure_ is still false at this point, because addObservers runs later from
        // viewWillAppear on this same queue. So this call only stores the input.
        setVideoDeviceInput(input);
        auto me = self();
        // The preview connection belongs to a view layer, so its orientation is set on the main
        // queue. windowOrientation always reports portrait.
        dispatch_async(dispatch_get_main_queue(), [me] {
            auto preview = me->previewView();
            AVCaptureConnectionPtr connection = preview ? preview->videoPreviewLayer()->connection() : nullptr;
            if (connection)
                connection->setVideoOrientation(static_cast<AVCaptureVideoOrientation>(me->windowOrientation()));
        });
    } else {
        NSLog("Could not add video device input to the session");
        setupResult_.store(setupConfigurationFailed);
        session_->commitConfiguration();
        return;
    }

    auto output = AVCapturePhotoOutput::create();
    if (session_->canAddOutput(output)) {
        session_->addOutput(output);
        photoOutput_ = output;
        // Depth and portrait-matte delivery are switched on only where the output supports them
        // and the system is 12.0 or later. Quality prioritization needs 13.0. capturePhoto copies
        // these output settings into each photo's settings.
        output->setHighResolutionCaptureEnabled(true);
        if (systemVersionAtLeast(12, 0)) {
            output->setDepthDataDeliveryEnabled(output->isDepthDataDeliverySupported());
            output->setPortraitEffectsMatteDeliveryEnabled(output->isPortraitEffectsMatteDeliverySupported());
        }
        if (systemVersionAtLeast(13, 0))
            output->setMaxPhotoQualityPrioritization(AVCapturePhotoQualityPrioritizationQuality);
        // Drops any capture delegates still held from an earlier configuration.
        inProgressPhotoCaptureDelegates_.clear();
        session_->commitConfiguration();
    } else {
        NSLog("Could not add photo output to the session");
        setupResult_.store(setupConfigurationFailed);
        session_->commitConfiguration();
    }
}

void AVCamCameraViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto me = self();
    // This block runs on the session queue behind configureSession, so the result it reads is
    // final.
    dispatch_async(sessionQueue_, [me] {
        switch (me->setupResult_.load()) {
        case setupSucceeded:
            // The observers are added before startRunning so that the change of "running" to true
            // reaches observeValueForKeyPath, which enables the controls.
            me->addObservers();
            me->session_->startRunning();
            // The flag is kept so that sessionRuntimeError can tell whether to restart after a
            // media-services reset.
            me->sessionRunning_.store(me->session_->isRunning());
            break;
        case setupCameraNotAuthorized:
            // Alerts are view controllers, so they are presented from the main queue.
            dispatch_async(dispatch_get_main_queue(), [me] { me->presentStartupAlert(true); });
            break;
        case setupConfigurationFailed:
            dispatch_async(dispatch_get_main_queue(), [me] { me->presentStartupAlert(false); });
            break;
        }
    });
}

// With permission true, the alert offers OK and a Settings button that opens the application's
// settings page. Otherwise it says media cannot be captured and offers only OK.
void AVCamCameraViewController::presentStartupAlert(bool permission) {
    std::string message =
        permission ? NSLocalizedString(
                         "Application doesn't have permission to use the camera, please change privacy settings", "")
                   : NSLocalizedString("Unable to capture media", "");
    auto alert = UIAlertController::alertControllerWithTitle("", message, UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK", ""), UIAlertActionStyleCancel));
    if (permission)
        alert->addAction(UIAlertAction::actionWithTitle(
            NSLocalizedString("Settings", ""), UIAlertActionStyleDefault,
            [](UIAlertAction&) { UIApplication::sharedApplication().openURL(UIApplicationOpenSettingsURLString); }));
    presentViewController(alert, true);
}

// Stores the starting orientation as a device orientation, which the capture completion falls back
// to when the device reports unknown. Unknown counts as portrait. Any other status bar value, such
// as upside down, keeps the earlier value, which is 0 at first.
void AVCamCameraViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    switch (UIApplication::sharedApplication().statusBarOrientation()) {
    case UIInterfaceOrientationUnknown:
    case UIInterfaceOrientationPortrait: initialInterfaceOrientation_.store(UIDeviceOrientationPortrait); break;
    case UIInterfaceOrientationLandscapeRight:
        initialInterfaceOrientation_.store(UIDeviceOrientationLandscapeRight);
        break;
    case UIInterfaceOrientationLandscapeLeft:
        initialInterfaceOrientation_.store(UIDeviceOrientationLandscapeLeft);
        break;
    default: break;
    }
}

void AVCamCameraViewController::viewDidDisappear(bool animated) {
    auto me = self();
    // Mirrors viewWillAppear: observers and a running session exist only after a successful setup,
    // so nothing is undone otherwise.
    dispatch_async(sessionQueue_, [me] {
        if (me->setupResult_.load() != setupSucceeded) return;
        me->session_->stopRunning();
        me->removeObservers();
    });
    UIViewController::viewDidDisappear(animated);
}

void AVCamCameraViewController::viewWillTransitionToSize(CGSize) {
    long o = UIDevice::currentDevice().orientation();
    // Values outside the range from portrait through landscape right are skipped, which leaves the
    // preview orientation unchanged.
    if (o < UIDeviceOrientationPortrait || o > UIDeviceOrientationLandscapeRight) return;
    auto preview = previewView();
    AVCaptureConnectionPtr connection = preview ? preview->videoPreviewLayer()->connection() : nullptr;
    if (connection) connection->setVideoOrientation(static_cast<AVCaptureVideoOrientation>(o));
}

void AVCamCameraViewController::setVideoDeviceInput(const AVCaptureDeviceInputPtr& input) {
    // The pressure observation follows the key path through the input.
    if (observingPressure_ && videoDeviceInput_)
        videoDeviceInput_->device()->removeObserver(this, "systemPressureState", systemPressureContext);
    videoDeviceInput_ = input;
    if (observingPressure_ && videoDeviceInput_)
        videoDeviceInput_->device()->addObserver(self().get(), "systemPressureState", NSKeyValueObservingOptionNew,
                                                 systemPressureContext);
}

void AVCamCameraViewController::addObservers() {
    // The observers are registered on the session queue, matching removeObservers in
    // viewDidDisappear.
    std::shared_ptr<AVCamCameraViewController> me = self().get();
    session_->addObserver(me, "running", NSKeyValueObservingOptionNew, sessionRunningContext);
    // From here on, setVideoDeviceInput moves the pressure observation to each new camera.
    observingPressure_ = true;
    if (videoDeviceInput_)
        videoDeviceInput_->device()->addObserver(me, "systemPressureState", NSKeyValueObservingOptionNew,
                                                 systemPressureContext);

    // The handlers hold the screen weakly, so a notification that arrives after the screen is gone
    // does nothing. The lock wraps the screen in a MainQueueRef so that its last release happens
    // on the main thread.
    std::weak_ptr<AVCamCameraViewController> weak = me;
    auto forward = [weak](void (AVCamCameraViewController::*handler)(const NSNotification&)) {
        return [weak, handler](const NSNotification& n) {
            if (MainQueueRef c{weak.lock()}) ((*c).*handler)(n);
        };
    };
    NSNotificationCenter& centre = NSNotificationCenter::defaultCenter();
    // This observer is bound to the current camera only. changeCamera rebinds it when the input
    // changes.
    centre.addObserver(this, AVCaptureDeviceSubjectAreaDidChangeNotification,
                       videoDeviceInput_ ? videoDeviceInput_->device().get() : nullptr,
                       forward(&AVCamCameraViewController::subjectAreaDidChange));
    centre.addObserver(this, AVCaptureSessionRuntimeErrorNotification, session_.get(),
                       forward(&AVCamCameraViewController::sessionRuntimeError));
    centre.addObserver(this, AVCaptureSessionWasInterruptedNotification, session_.get(),
                       forward(&AVCamCameraViewController::sessionWasInterrupted));
    centre.addObserver(this, AVCaptureSessionInterruptionEndedNotification, session_.get(),
                       forward(&AVCamCameraViewController::sessionInterruptionEnded));
}

void AVCamCameraViewController::removeObservers() {
    // Removes every notification registration made with this screen, including the subject-area
    // one that changeCamera adds.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    session_->removeObserver(this, "running", sessionRunningContext);
    if (videoDeviceInput_)
        videoDeviceInput_->device()->removeObserver(this, "systemPressureState", systemPressureContext);
    // Cleared so that a camera switch while the session is stopped does not add a pressure
    // observation.
    observingPressure_ = false;
}

void AVCamCameraViewController::observeValueForKeyPath(const std::string& keyPath, const void*,
                                                       const NSKeyValueChange& change, void* context) {
    auto value = change.find(NSKeyValueChangeNewKey);
    if (context == sessionRunningContext) {
        // A change without a new value counts as not running.
        bool running = value != change.end() && std::any_cast<bool>(value->second);
        auto me = self();
        dispatch_async(dispatch_get_main_queue(), [me, running] {
            // The camera button needs a running session and at least two distinct positions. A
            // device with only back cameras gives one position, so the button stays off. Done
            // stays enabled, and the photo button follows running.
            me->setControlsEnabled(running && uniqueDevicePositionsCount(*me->videoDeviceDiscoverySession_) > 1, true,
                                   running);
        });
    } else if (context == systemPressureContext) {
        // The new pressure state is passed on only when the change carries one.
        if (value != change.end())
            setRecommendedFrameRateRangeForPressureState(std::any_cast<AVCaptureSystemPressureState>(value->second));
    } else {
        NSLog("Unexpected observation of %@", keyPath);
    }
}
