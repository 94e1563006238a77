// SPDX-License-Identifier: GPL-3.0-or-later
// One capture request of the camera screen: it keeps the photo's file data
// and the portrait matte, encoded as a file, and calls the screen's blocks:
// the shutter flash, the processing indicator and, once, the completion.
// The photo output calls it on its own queue.
#pragma once

#include "platform/media/capture_photo_output.h"

#include <functional>
#include <memory>

class AVCamPhotoCaptureDelegate : public AVCapturePhotoCaptureDelegate,
                                  public std::enable_shared_from_this<AVCamPhotoCaptureDelegate> {
public:
    using CompletionHandler = std::function<void(const std::shared_ptr<AVCamPhotoCaptureDelegate>&)>;

    static std::shared_ptr<AVCamPhotoCaptureDelegate> initWithRequestedPhotoSettings(
        AVCapturePhotoSettingsPtr requestedPhotoSettings, std::function<void()> willCapturePhotoAnimation,
        std::function<void(bool capturing)> livePhotoCaptureHandler, CompletionHandler completionHandler,
        std::function<void(bool animate)> photoProcessingHandler);

    const AVCapturePhotoSettingsPtr& requestedPhotoSettings() const { return requestedPhotoSettings_; }
    const NSDataPtr& photoData() const { return photoData_; }
    const NSDataPtr& portraitEffectsMatteData() const { return portraitEffectsMatteData_; }

    // Calls the completion handler with this delegate.
    void didFinish();

    void captureOutputWillBeginCaptureForResolvedSettings(AVCapturePhotoOutput& output,
                                                          const AVCaptureResolvedPhotoSettings& resolved) override;
    void captureOutputWillCapturePhotoForResolvedSettings(AVCapturePhotoOutput& output,
                                                          const AVCaptureResolvedPhotoSettings& resolved) override;
    void captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput& output, const AVCapturePhoto& photo,
                                                    const NSErrorPtr& error) override;
    void captureOutputDidFinishCaptureForResolvedSettingsError(AVCapturePhotoOutput& output,
                                                               const AVCaptureResolvedPhotoSettings& resolved,
                                                               const NSErrorPtr& error) override;

private:
    AVCapturePhotoSettingsPtr requestedPhotoSettings_;
    NSDataPtr photoData_;
    NSDataPtr portraitEffectsMatteData_;
    std::function<void()> willCapturePhotoAnimation_;
    std::function<void(bool)> livePhotoCaptureHandler_;
    CompletionHandler completionHandler_;
    std::function<void(bool)> photoProcessingHandler_;
};
