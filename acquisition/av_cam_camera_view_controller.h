// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen: a capture session with one camera input and a photo
// output, its live preview, the photo button that hands a photo (and its
// portrait matte) back to the delegate, the camera switch, focus at a tap,
// and the resume button and unavailable label of an interrupted session.
// Session work runs on the serial "session queue"; controls change on the
// main thread only.
#pragma once

#include "acquisition/av_cam_delegate.h"
#include "acquisition/av_cam_photo_capture_delegate.h"
#include "acquisition/av_cam_preview_view.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/key_value_observing.h"
#include "platform/foundation/main_queue_ref.h"
#include "platform/foundation/notification.h"
#include "platform/media/capture_photo_output.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

enum AVCamSetupResult : int64_t {
    setupSucceeded = 0,
    setupCameraNotAuthorized = 1,
    setupConfigurationFailed = 2,
};

class AVCamCameraViewController : public UIViewController, public NSKeyValueObserver {
public:
    AVCamCameraViewController() = default;
    ~AVCamCameraViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    long windowOrientation() const { return UIInterfaceOrientationPortrait; }
    unsigned long supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    void viewWillTransitionToSize(CGSize size);

    // Session queue.
    void configureSession();

    // Actions.
    void resumeInterruptedSession(UIControl* sender);
    void changeCamera(UIControl* sender);
    void focusAndExposeTap(UIGestureRecognizer* recognizer);
    void focusWithMode(AVCaptureFocusMode focusMode, AVCaptureExposureMode exposureMode, CGPoint devicePoint,
                       bool monitorSubjectAreaChange);
    void capturePhoto(UIControl* sender);
    void doneButtonPressed(UIControl* sender);
    // Escape is the Done button, while that button may be pressed.
    bool accessibilityPerformEscape() override;

    // Session queue.
    void addObservers();
    void removeObservers();
    void observeValueForKeyPath(const std::string& keyPath, const void* object, const NSKeyValueChange& change,
                                void* context) override;

    void subjectAreaDidChange(const NSNotification& notification);
    void sessionRuntimeError(const NSNotification& notification);
    void setRecommendedFrameRateRangeForPressureState(const AVCaptureSystemPressureState& state);
    void sessionWasInterrupted(const NSNotification& notification);
    void sessionInterruptionEnded(const NSNotification& notification);

    // State.
    int64_t initialInterfaceOrientation() const { return initialInterfaceOrientation_.load(); }
    bool isSessionRunning() const { return sessionRunning_.load(); }
    std::shared_ptr<AVCamDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<AVCamDelegate>& delegate);
    AVCamSetupResult setupResult() const { return setupResult_.load(); }
    const dispatch_queue_t& sessionQueue() const { return sessionQueue_; }
    const AVCaptureSessionPtr& session() const { return session_; }
    // Session queue.
    const AVCaptureDeviceInputPtr& videoDeviceInput() const { return videoDeviceInput_; }
    const std::shared_ptr<AVCaptureDeviceDiscoverySession>& videoDeviceDiscoverySession() const {
        return videoDeviceDiscoverySession_;
    }
    const AVCapturePhotoOutputPtr& photoOutput() const { return photoOutput_; }
    size_t inProgressPhotoCaptureDelegatesCount() const;   // session queue
    const std::shared_ptr<UIActivityIndicatorView>& spinner() const { return spinner_; }

    // Outlets, set by the storyboard scene.
    std::shared_ptr<AVCamPreviewView> previewView() const { return previewView_.lock(); }
    void setPreviewView(const std::shared_ptr<AVCamPreviewView>& v) { previewView_ = v; }
    std::shared_ptr<UIButton> cameraButton() const { return cameraButton_.lock(); }
    void setCameraButton(const std::shared_ptr<UIButton>& b) { cameraButton_ = b; }
    std::shared_ptr<UILabel> cameraUnavailableLabel() const { return cameraUnavailableLabel_.lock(); }
    void setCameraUnavailableLabel(const std::shared_ptr<UILabel>& l) { cameraUnavailableLabel_ = l; }
    std::shared_ptr<UIButton> photoButton() const { return photoButton_.lock(); }
    void setPhotoButton(const std::shared_ptr<UIButton>& b) { photoButton_ = b; }
    std::shared_ptr<UIButton> doneButton() const { return doneButton_.lock(); }
    void setDoneButton(const std::shared_ptr<UIButton>& b) { doneButton_ = b; }
    std::shared_ptr<UIButton> resumeButton() const { return resumeButton_.lock(); }
    void setResumeButton(const std::shared_ptr<UIButton>& b) { resumeButton_ = b; }

    std::string className() const override { return "AVCamCameraViewController"; }

private:
    // What the queue blocks hold: the screen is always let go on the main thread.
    MainQueueRef<AVCamCameraViewController> self() {
        return MainQueueRef(std::static_pointer_cast<AVCamCameraViewController>(shared_from_this()));
    }
    // The delivery settings depend on the system version.
    static bool systemVersionAtLeast(int major, int minor);
    void presentStartupAlert(bool permission);
    void setVideoDeviceInput(const AVCaptureDeviceInputPtr& input);
    void processCapture(const std::shared_ptr<AVCamPhotoCaptureDelegate>& capture, long deviceOrientation);
    void setControlsEnabled(bool camera, bool done, bool photo);
    void showAnimated(const std::shared_ptr<UIView>& view);
    void hideAnimated(const std::shared_ptr<UIView>& view);

    // Read off the main thread, so atomic.
    std::atomic<int64_t> initialInterfaceOrientation_{0};
    std::atomic<bool> sessionRunning_{false};
    mutable std::mutex delegateMutex_;
    std::weak_ptr<AVCamDelegate> delegate_;
    std::weak_ptr<AVCamPreviewView> previewView_;
    std::atomic<AVCamSetupResult> setupResult_{setupSucceeded};
    dispatch_queue_t sessionQueue_;
    AVCaptureSessionPtr session_;
    AVCaptureDeviceInputPtr videoDeviceInput_;
    std::weak_ptr<UIButton> cameraButton_;
    std::weak_ptr<UILabel> cameraUnavailableLabel_;
    std::shared_ptr<AVCaptureDeviceDiscoverySession> videoDeviceDiscoverySession_;
    std::weak_ptr<UIButton> photoButton_;
    AVCapturePhotoOutputPtr photoOutput_;
    std::map<int64_t, std::shared_ptr<AVCamPhotoCaptureDelegate>> inProgressPhotoCaptureDelegates_;
    std::weak_ptr<UIButton> doneButton_;
    std::weak_ptr<UIButton> resumeButton_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    // Whether the pressure observation sits on the present camera.
    bool observingPressure_ = false;
};
