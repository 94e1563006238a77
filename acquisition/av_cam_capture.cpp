// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen takes a photo and gives it back: the photo settings, the
// capture delegate's blocks, the processing on the session queue (decoding,
// the orientation from the device and the camera, the upright redraw) and the
// hand-back; and the done button, which leaves without a photo.
#include "acquisition/av_cam_camera_view_controller.h"

#include "acquisition/redraw_upright.h"
#include "platform/foundation/log.h"
#include "platform/ui/device.h"

#include <algorithm>

namespace {

// The orientation tags of the photo and of the matte for a device
// orientation and camera position; nullopt keeps the decoded orientation.
struct Tags {
    UIImageOrientation photo, matte;
};

// Upside down tags the photo Left and the matte Right for either camera. The landscape cases swap
// Up and Down between cameras, so landscape left gives Up with the back camera and Down with the
// front camera. Any other orientation, portrait included, keeps the decoded tag.
std::optional<Tags> tagsFor(long deviceOrientation, AVCaptureDevicePosition position) {
    bool front = position == AVCaptureDevicePositionFront;
    switch (deviceOrientation) {
    case UIDeviceOrientationPortraitUpsideDown: return Tags{UIImageOrientationLeft, UIImageOrientationRight};
    case UIDeviceOrientationLandscapeLeft: {
        UIImageOrientation o = front ? UIImageOrientationDown : UIImageOrientationUp;
        return Tags{o, o};
    }
    case UIDeviceOrientationLandscapeRight: {
        UIImageOrientation o = front ? UIImageOrientationUp : UIImageOrientationDown;
        return Tags{o, o};
    }
    default: return std::nullopt;
    }
}

// Rewraps the same bitmap at scale 1.0 with only the orientation tag changed. A null image or no
// tag returns the input unchanged.
UIImagePtr retagged(const UIImagePtr& image, std::optional<UIImageOrientation> tag) {
    if (!image || !tag) return image;
    return UIImage::imageWithCGImage(image->CGImage(), 1.0, *tag);
}

}   // namespace

void AVCamCameraViewController::capturePhoto(UIControl*) {
    // The preview layer is read here, before the dispatch. Its orientation is copied to the photo
    // connection on the session queue, so the photo is taken in the orientation the preview shows,
    // or in portrait when there is no connection.
    auto preview = previewView();
    AVCaptureConnectionPtr previewConnection = preview ? preview->videoPreviewLayer()->connection() : nullptr;
    AVCaptureVideoOrientation orientation =
        previewConnection ? previewConnection->videoOrientation() : AVCaptureVideoOrientationPortrait;
    auto me = self();
    dispatch_async(sessionQueue_, [me, orientation] {
        AVCapturePhotoOutputPtr output = me->photoOutput_;
        if (!output) {
            NSLog("No photo output to capture with");
            return;
        }
        if (AVCaptureConnectionPtr connection = output->connectionWithMediaType(AVMediaTypeVideo))
            connection->setVideoOrientation(orientation);

        // HEVC is used when the output offers it; otherwise the default settings are used.
        const std::vector<AVVideoCodecType> codecs = output->availablePhotoCodecTypes();
        AVCapturePhotoSettingsPtr settings =
            std::find(codecs.begin(), codecs.end(), AVVideoCodecTypeHEVC) != codecs.end()
                ? AVCapturePhotoSettings::photoSettingsWithFormat({{AVVideoCodecKey, AVVideoCodecTypeHEVC}})
                : AVCapturePhotoSettings::photoSettings();
        if (me->videoDeviceInput_ && me->videoDeviceInput_->device()->isFlashAvailable())
            settings->setFlashMode(AVCaptureFlashModeAuto);
        settings->setHighResolutionPhotoEnabled(true);
        std::vector<uint32_t> previewFormats = settings->availablePreviewPhotoPixelFormatTypes();
        // Takes the first offered preview format. When none is offered, the settings get no
        // preview photo.
        if (!previewFormats.empty())
            settings->setPreviewPhotoFormat({{kCVPixelBufferPixelFormatTypeKey, previewFormats[0]}});
        // Each photo asks for depth and matte only if configureSession or changeCamera turned them
        // on for the output.
        if (systemVersionAtLeast(12, 0)) {
            settings->setDepthDataDeliveryEnabled(output->isDepthDataDeliveryEnabled());
            settings->setPortraitEffectsMatteDeliveryEnabled(output->isPortraitEffectsMatteDeliveryEnabled());
        }
        if (systemVersionAtLeast(13, 0))
            settings->setPhotoQualityPrioritization(AVCapturePhotoQualityPrioritizationQuality);

        // The interface blocks hold the screen weakly. Only the completion holds it strongly,
        // since it must still process the photo.
        std::weak_ptr<AVCamCameraViewController> weak = me.get();
        auto willCapture = [weak] {
            dispatch_async(dispatch_get_main_queue(), [weak] {
                auto c = weak.lock();
                auto preview = c ? c->previewView() : nullptr;
                if (!preview) return;
                const AVCaptureVideoPreviewLayerPtr& layer = preview->videoPreviewLayer();
                // Blanks the preview and fades it back in over 0.25 seconds as a shutter cue.
                layer->setOpacity(0);
                UIView::animateWithDuration(0.25, [layer] { layer->setOpacity(1); });
            });
        };
        auto livePhoto = [](bool) {};
        // true centres the spinner on the preview and starts it. false stops it, and
        // hidesWhenStopped then hides it.
        auto processing = [weak](bool animate) {
            dispatch_async(dispatch_get_main_queue(), [weak, animate] {
                auto c = weak.lock();
                if (!c || !c->spinner_) return;
                if (animate) {
                    c->spinner_->setHidesWhenStopped(true);
                    if (auto preview = c->previewView())
                        c->spinner_->setCenter(
                            CGPointMake(preview->frame().size.width / 2, preview->frame().size.height / 2));
                    c->spinner_->startAnimating();
                } else {
                    c->spinner_->stopAnimating();
                }
            });
        };
        // The photo output's queue: read the orientation, then hand over to the session queue.
        auto completion = [me](const std::shared_ptr<AVCamPhotoCaptureDelegate>& capture) {
            long orientation = UIDevice::currentDevice().orientation();
            // An unknown orientation falls back to the one recorded in viewDidAppear.
            if (orientation == UIDeviceOrientationUnknown)
                orientation = static_cast<long>(me->initialInterfaceOrientation());
            NSLog("deviceOrientation=%ld", orientation);
            dispatch_async(me->sessionQueue_, [me, capture, orientation] { me->processCapture(capture, orientation); });
        };
        auto capture = AVCamPhotoCaptureDelegate::initWithRequestedPhotoSettings(settings, willCapture, livePhoto,
                                                                                 completion, processing);
        // The map keeps the capture delegate alive, keyed by its settings' unique ID, until
        // processCapture removes it.
        me->inProgressPhotoCaptureDelegates_[capture->requestedPhotoSettings()->uniqueID()] = capture;
        output->capturePhotoWithSettings(settings, capture);
    });
}

void AVCamCameraViewController::processCapture(const std::shared_ptr<AVCamPhotoCaptureDelegate>& capture,
                                               long deviceOrientation) {
    // The entry is removed first, so the delegate is released even when no photo data arrived.
    inProgressPhotoCaptureDelegates_.erase(capture->requestedPhotoSettings()->uniqueID());
    AVCaptureDevicePosition position =
        videoDeviceInput_ ? videoDeviceInput_->device()->position() : AVCaptureDevicePositionUnspecified;
    NSLog("camPos = %ld", static_cast<long>(position));
    // Without photo data, nothing is handed back and the screen stays open.
    if (!capture->photoData()) return;

    // For example, landscape right with the back camera tags both the photo and the matte Down
    // before the upright redraw.
    std::optional<Tags> tags = tagsFor(deviceOrientation, position);
    UIImagePtr photo = UIImage::imageWithData(*capture->photoData());
    photo = redrawUpright(retagged(photo, tags ? std::optional(tags->photo) : std::nullopt));
    UIImagePtr matte;
    // The matte is processed only when its data exists and decodes. Otherwise null is handed back
    // as the matte.
    if (const NSDataPtr& data = capture->portraitEffectsMatteData()) {
        matte = UIImage::imageWithData(*data);
        if (matte) {
            NSLog("mskOrientation=%ld", static_cast<long>(matte->imageOrientation()));
            matte = redrawUpright(retagged(matte, tags ? std::optional(tags->matte) : std::nullopt));
        }
    }
    // With no delegate, the results are dropped and the screen is not dismissed.
    if (!delegate()) return;
    auto me = self();
    dispatch_async(dispatch_get_main_queue(), [me, photo, matte] {
        // The delegate is read again on the main queue because it may have been released since the
        // check. The screen is dismissed either way.
        if (auto d = me->delegate()) d->imageMade(photo, matte);
        me->dismissViewControllerAnimated(true);
    });
}

bool AVCamCameraViewController::accessibilityPerformEscape() {
    auto done = doneButton();
    // Returning false when Done is missing or disabled, as during a camera switch, lets the escape
    // gesture go unhandled here.
    if (!done || !done->isEnabled()) return false;
    doneButtonPressed(done.get());
    return true;
}

void AVCamCameraViewController::doneButtonPressed(UIControl*) {
    NSLog("Done Button Pressed");
    // The dismissal may let the screen go; keep it until this returns.
    auto keep = shared_from_this();
    // The delegate hears the cancel before the dismissal starts.
    if (auto d = delegate()) d->cancelPressed();
    dismissViewControllerAnimated(true);
}
