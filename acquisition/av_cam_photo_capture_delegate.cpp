// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/av_cam_photo_capture_delegate.h"

#include "platform/foundation/log.h"

// Builds the delegate through make_shared, because didFinish calls shared_from_this, which needs
// the object to be owned by a shared_ptr. Any handler may be empty; each call site checks it
// first.
std::shared_ptr<AVCamPhotoCaptureDelegate> AVCamPhotoCaptureDelegate::initWithRequestedPhotoSettings(
    AVCapturePhotoSettingsPtr requestedPhotoSettings, std::function<void()> willCapturePhotoAnimation,
    std::function<void(bool)> livePhotoCaptureHandler, CompletionHandler completionHandler,
    std::function<void(bool)> photoProcessingHandler) {
    auto d = std::make_shared<AVCamPhotoCaptureDelegate>();
    d->requestedPhotoSettings_ = std::move(requestedPhotoSettings);
    d->willCapturePhotoAnimation_ = std::move(willCapturePhotoAnimation);
    d->livePhotoCaptureHandler_ = std::move(livePhotoCaptureHandler);
    d->completionHandler_ = std::move(completionHandler);
    d->photoProcessingHandler_ = std::move(photoProcessingHandler);
    return d;
}

void AVCamPhotoCaptureDelegate::didFinish() {
    // Passes this delegate as a shared pointer, so the handler can read photoData and
    // portraitEffectsMatteData, and can drop the screen's reference to the request.
    if (completionHandler_) completionHandler_(shared_from_this());
}

void AVCamPhotoCaptureDelegate::captureOutputWillBeginCaptureForResolvedSettings(
    AVCapturePhotoOutput&, const AVCaptureResolvedPhotoSettings& resolved) {
    // Only a capture whose resolved settings have a live photo movie of nonzero width and height
    // reports true. Nothing here ever reports false.
    if (resolved.livePhotoMovieDimensions.width > 0 && resolved.livePhotoMovieDimensions.height > 0 &&
        livePhotoCaptureHandler_)
        livePhotoCaptureHandler_(true);
}

void AVCamPhotoCaptureDelegate::captureOutputWillCapturePhotoForResolvedSettings(
    AVCapturePhotoOutput&, const AVCaptureResolvedPhotoSettings&) {
    // Runs the shutter flash when the photo is about to be taken.
    if (willCapturePhotoAnimation_) willCapturePhotoAnimation_();
}

void AVCamPhotoCaptureDelegate::captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput&,
                                                                           const AVCapturePhoto& photo,
                                                                           const NSErrorPtr& error) {
    // Turns the processing indicator off before the error check, so a failed photo stops it too.
    if (photoProcessingHandler_) photoProcessingHandler_(false);
    if (error) {
        NSLog("Error capturing photo: %@", error);
        return;
    }
    auto metadata = photo.metadata();
    auto it = metadata.find(kCGImagePropertyOrientation);
    // A photo with no orientation in its metadata is taken as EXIF orientation 1.
    int exifOrientation = it != metadata.end() ? static_cast<int>(it->second) : 1;
    photoData_ = photo.fileDataRepresentation();
    // Clears the matte of any earlier photo, so a photo without a matte never carries a stale one.
    portraitEffectsMatteData_.reset();
    if (const AVPortraitEffectsMattePtr& matte = photo.portraitEffectsMatte()) {
        // Kept as a lossless PNG file: a grey matte needs no HEIF encoder, and
        // decoding gives back the same bytes.
        AVPortraitEffectsMattePtr oriented = matte->portraitEffectsMatteByApplyingExifOrientation(exifOrientation);
        // If PNG encoding fails, the photo is kept with no matte.
        if (auto png = UIImagePNGRepresentation(oriented->mattingImage()))
            portraitEffectsMatteData_ = std::make_shared<const NSData>(std::move(*png));
    }
}

void AVCamPhotoCaptureDelegate::captureOutputDidFinishCaptureForResolvedSettingsError(
    AVCapturePhotoOutput&, const AVCaptureResolvedPhotoSettings&, const NSErrorPtr& error) {
    if (error)
        NSLog("Error capturing photo: %@", error);
    else if (!photoData_)
        NSLog("No photo data resource");
    // The completion runs on every path, after an error or with no photo data as well, so its
    // handler must check photoData itself.
    didFinish();
}
