// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen while its session runs: the camera switch, focus and
// exposure at a tapped point, the return to continuous focus, runtime errors,
// interruptions and the manual resume.
#include "acquisition/av_cam_camera_view_controller.h"

#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert_controller.h"

namespace {

// A missing type means that any camera at the position qualifies.
struct Preferred {
    std::optional<AVCaptureDeviceType> type;
    AVCaptureDevicePosition position;
};

// Front or unspecified leads to the back dual camera, and back leads to the front TrueDepth
// camera. Any other position gives no type and an unspecified position.
Preferred preferredAfter(AVCaptureDevicePosition current) {
    switch (current) {
    case AVCaptureDevicePositionUnspecified:
    case AVCaptureDevicePositionFront: return {AVCaptureDeviceTypeBuiltInDualCamera, AVCaptureDevicePositionBack};
    case AVCaptureDevicePositionBack: return {AVCaptureDeviceTypeBuiltInTrueDepthCamera, AVCaptureDevicePositionFront};
    default: return {std::nullopt, AVCaptureDevicePositionUnspecified};
    }
}

}   // namespace

void AVCamCameraViewController::changeCamera(UIControl*) {
    // All three controls, Done included, stay off until the final main-queue block turns them back
    // on. That happens whether or not a camera was found.
    setControlsEnabled(false, false, false);
    auto me = self();
    dispatch_async(sessionQueue_, [me] {
        AVCaptureDeviceInputPtr current = me->videoDeviceInput_;
        AVCaptureDevicePtr currentDevice = current ? current->device() : nullptr;
        Preferred preferred =
            preferredAfter(currentDevice ? currentDevice->position() : AVCaptureDevicePositionUnspecified);
        std::vector<AVCaptureDevicePtr> devices = me->videoDeviceDiscoverySession_->devices();
        AVCaptureDevicePtr next;
        // The first pass needs both the preferred type and the preferred position. The second pass
        // takes any camera at that position, so a switch to the back on a device without a dual
        // camera gets the first back camera listed.
        for (const AVCaptureDevicePtr& d : devices)
            if (d->position() == preferred.position && preferred.type && d->deviceType() == *preferred.type) {
                next = d;
                break;
            }
        if (!next)
            for (const AVCaptureDevicePtr& d : devices)
                if (d->position() == preferred.position) {
                    next = d;
                    break;
                }
        // With no candidate, the session is left untouched.
        if (next) {
            // No error is requested here. A null input falls through to restoring the old input.
            AVCaptureDeviceInputPtr input = AVCaptureDeviceInput::deviceInputWithDevice(next, nullptr);
            me->session_->beginConfiguration();
            // The old input is removed first so that canAddInput judges the new one without it. If
            // the new one cannot be added, the old one is put back.
            if (current) me->session_->removeInput(current);
            if (input && me->session_->canAddInput(input)) {
                NSNotificationCenter& centre = NSNotificationCenter::defaultCenter();
                // The subject-area observation moves from the old camera to the new one, using the
                // same weak, main-released handler as addObservers.
                if (currentDevice)
                    centre.removeObserver(me.get().get(), AVCaptureDeviceSubjectAreaDidChangeNotification,
                                          currentDevice.get());
                std::weak_ptr<AVCamCameraViewController> weak = me.get();
                centre.addObserver(me.get().get(), AVCaptureDeviceSubjectAreaDidChangeNotification, next.get(),
                                   [weak](const NSNotification& n) {
                                       if (MainQueueRef c{weak.lock()}) c->subjectAreaDidChange(n);
                                   });
                me->session_->addInput(input);
                // This also moves the pressure observation while observers are active.
                me->setVideoDeviceInput(input);
            } else if (current) {
                me->session_->addInput(current);
            }
            // Depth and matte support depend on the camera, so delivery is re-evaluated for the
            // new camera inside the same configuration.
            if (AVCapturePhotoOutputPtr output = me->photoOutput_) {
                if (systemVersionAtLeast(12, 0)) {
                    output->setDepthDataDeliveryEnabled(output->isDepthDataDeliverySupported());
                    output->setPortraitEffectsMatteDeliveryEnabled(output->isPortraitEffectsMatteDeliverySupported());
                }
                if (systemVersionAtLeast(13, 0))
                    output->setMaxPhotoQualityPrioritization(AVCapturePhotoQualityPrioritizationQuality);
            }
            // All the changes above take effect together here.
            me->session_->commitConfiguration();
        }
        dispatch_async(dispatch_get_main_queue(), [me] { me->setControlsEnabled(true, true, true); });
    });
}

void AVCamCameraViewController::focusAndExposeTap(UIGestureRecognizer* recognizer) {
    auto preview = previewView();
    // A missing recognizer or preview leaves no tap to convert.
    if (!recognizer || !preview) return;
    // Converts the tap from the recognizer's view coordinates to the camera's point of interest
    // through the preview layer.
    CGPoint devicePoint = preview->videoPreviewLayer()->captureDevicePointOfInterestForPoint(
        recognizer->locationInView(recognizer->view()));
    // Requests a one-shot focus and exposure at the tap with monitoring on, so a later
    // subject-area change calls subjectAreaDidChange.
    focusWithMode(AVCaptureFocusModeAutoFocus, AVCaptureExposureModeAutoExpose, devicePoint, true);
}

void AVCamCameraViewController::subjectAreaDidChange(const NSNotification&) {
    // Returns to continuous focus and exposure at the centre, 0.5 by 0.5, with monitoring off so
    // that the reset does not repeat.
    focusWithMode(AVCaptureFocusModeContinuousAutoFocus, AVCaptureExposureModeContinuousAutoExposure,
                  CGPointMake(0.5, 0.5), false);
}

void AVCamCameraViewController::focusWithMode(AVCaptureFocusMode focusMode, AVCaptureExposureMode exposureMode,
                                              CGPoint devicePoint, bool monitorSubjectAreaChange) {
    auto me = self();
    dispatch_async(sessionQueue_, [me, focusMode, exposureMode, devicePoint, monitorSubjectAreaChange] {
        AVCaptureDevicePtr device = me->videoDeviceInput_ ? me->videoDeviceInput_->device() : nullptr;
        // Without a camera input there is nothing to adjust.
        if (!device) return;
        NSErrorPtr error;
        // The device must be locked before its focus or exposure is changed. A failed lock logs
        // the error and changes nothing.
        if (!device->lockForConfiguration(&error)) {
            NSLog("Could not lock device for configuration: %@", error);
            return;
        }
        // Focus and exposure are each applied only where both the point and the mode are
        // supported. The monitoring flag is set either way.
        if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(focusMode)) {
            device->setFocusPointOfInterest(devicePoint);
            device->setFocusMode(focusMode);
        }
        if (device->isExposurePointOfInterestSupported() && device->isExposureModeSupported(exposureMode)) {
            device->setExposurePointOfInterest(devicePoint);
            device->setExposureMode(exposureMode);
        }
        device->setSubjectAreaChangeMonitoringEnabled(monitorSubjectAreaChange);
        device->unlockForConfiguration();
    });
}

// The session posts from its own threads; controls change on the main queue only.
void AVCamCameraViewController::sessionRuntimeError(const NSNotification& notification) {
    // A missing error key leaves the error null, which goes straight to showing the resume button.
    NSErrorPtr error;
    auto it = notification.userInfo.find(AVCaptureSessionErrorKey);
    if (it != notification.userInfo.end()) error = std::any_cast<NSErrorPtr>(it->second);
    NSLog("Capture session runtime error: %@", error);
    auto me = self();
    auto showResume = [me] {
        if (auto b = me->resumeButton()) b->setHidden(false);
    };
    // After a media-services reset, the session is restarted on the session queue only if it was
    // last recorded as running. Otherwise, and for any other error, the resume button is shown so
    // the user can retry.
    if (error && error->code == AVErrorMediaServicesWereReset) {
        dispatch_async(sessionQueue_, [me, showResume] {
            if (me->isSessionRunning()) {
                me->session_->startRunning();
                me->sessionRunning_.store(me->session_->isRunning());
            } else {
                dispatch_async(dispatch_get_main_queue(), showResume);
            }
        });
    } else {
        dispatch_async(dispatch_get_main_queue(), showResume);
    }
}

void AVCamCameraViewController::setRecommendedFrameRateRangeForPressureState(const AVCaptureSystemPressureState&) {}

void AVCamCameraViewController::showAnimated(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    // The view starts transparent before it is unhidden, so it fades in over 0.25 seconds instead
    // of appearing at once.
    view->setAlpha(0);
    view->setHidden(false);
    UIView::animateWithDuration(0.25, [view] { view->setAlpha(1); });
}

void AVCamCameraViewController::hideAnimated(const std::shared_ptr<UIView>& view) {
    // An already hidden view is left alone. Otherwise the view fades out and is hidden only when
    // the animation completes.
    if (!view || view->isHidden()) return;
    UIView::animateWithDuration(
        0.25, [view] { view->setAlpha(0); }, [view](bool) { view->setHidden(true); });
}

void AVCamCameraViewController::sessionWasInterrupted(const NSNotification& notification) {
    // A missing reason key leaves 0, which is logged like any other reason.
    long reason = 0;
    auto it = notification.userInfo.find(AVCaptureSessionInterruptionReasonKey);
    if (it != notification.userInfo.end()) reason = std::any_cast<long>(it->second);
    NSLog("Capture session was interrupted with reason %ld", reason);
    auto me = self();
    switch (reason) {
    // Another client holding the audio or video device shows the resume button. A system-pressure
    // shutdown is only logged, and multiple foreground apps show the unavailable label.
    case AVCaptureSessionInterruptionReasonAudioDeviceInUseByAnotherClient:
    case AVCaptureSessionInterruptionReasonVideoDeviceInUseByAnotherClient:
        dispatch_async(dispatch_get_main_queue(), [me] { me->showAnimated(me->resumeButton()); });
        break;
    case AVCaptureSessionInterruptionReasonVideoDeviceNotAvailableDueToSystemPressure:
        NSLog("Session stopped running due to shutdown system pressure level.");
        break;
    case AVCaptureSessionInterruptionReasonVideoDeviceNotAvailableWithMultipleForegroundApps:
        dispatch_async(dispatch_get_main_queue(), [me] { me->showAnimated(me->cameraUnavailableLabel()); });
        break;
    default: break;
    }
}

void AVCamCameraViewController::sessionInterruptionEnded(const NSNotification&) {
    NSLog("Capture session interruption ended");
    auto me = self();
    // Both indicators are hidden, whichever one the interruption showed. hideAnimated skips one
    // that is already hidden.
    dispatch_async(dispatch_get_main_queue(), [me] {
        me->hideAnimated(me->resumeButton());
        me->hideAnimated(me->cameraUnavailableLabel());
    });
}

void AVCamCameraViewController::resumeInterruptedSession(UIControl*) {
    auto me = self();
    // The session is started on the session queue, and the stored flag is updated for
    // sessionRuntimeError. The outcome is then reported on the main queue.
    dispatch_async(sessionQueue_, [me] {
        me->session_->startRunning();
        me->sessionRunning_.store(me->session_->isRunning());
        // A session that still does not run gets an alert. On success, the resume button is hidden
        // without animation.
        if (!me->session_->isRunning()) {
            dispatch_async(dispatch_get_main_queue(), [me] {
                auto alert = UIAlertController::alertControllerWithTitle(
                    "AVCam", NSLocalizedString("Unable to resume", ""), UIAlertControllerStyleAlert);
                alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK", ""), UIAlertActionStyleCancel));
                me->presentViewController(alert, true);
            });
        } else {
            dispatch_async(dispatch_get_main_queue(), [me] {
                if (auto b = me->resumeButton()) b->setHidden(true);
            });
        }
    });
}
