// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/capture_photo_output.h"

#include "platform/foundation/log.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int64_t> nextSettingsID{1};

// A session that has just started may not have read its first frame yet.
constexpr double kFirstFrameWait = 2.0;

CGImageRef waitForFrame(const AVCaptureSessionPtr& session) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kFirstFrameWait);
    for (;;) {
        if (!session || !session->isRunning()) return nullptr;
        if (CGImageRef frame = session->latestFrame()) return frame;
        if (std::chrono::steady_clock::now() > until) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

AVCapturePhotoSettings::AVCapturePhotoSettings() : uniqueID_(nextSettingsID.fetch_add(1)) {}

AVCapturePhotoSettingsPtr AVCapturePhotoSettings::photoSettings() {
    return AVCapturePhotoSettingsPtr(new AVCapturePhotoSettings());
}

AVCapturePhotoSettingsPtr AVCapturePhotoSettings::photoSettingsWithFormat(
    const std::map<std::string, std::string>& format) {
    AVCapturePhotoSettingsPtr s = photoSettings();
    auto it = format.find(AVVideoCodecKey);
    if (it != format.end()) s->codec_ = it->second;
    return s;
}

AVPortraitEffectsMattePtr AVPortraitEffectsMatte::portraitEffectsMatteByApplyingExifOrientation(
    int exifOrientation) const {
    if (!matte_ || !matte_->CGImage() || exifOrientation <= 1 || exifOrientation > 8)
        return std::make_shared<AVPortraitEffectsMatte>(matte_);
    const CGImage& cg = *matte_->CGImage();
    cv::Mat in(static_cast<int>(cg.height()), static_cast<int>(cg.width()),
               CV_8UC(static_cast<int>(cg.bytesPerPixel())), const_cast<uint8_t*>(cg.data()), cg.bytesPerRow());
    cv::Mat out;
    switch (exifOrientation) {
    case 2: cv::flip(in, out, 1); break;
    case 3: cv::rotate(in, out, cv::ROTATE_180); break;
    case 4: cv::flip(in, out, 0); break;
    case 5: cv::transpose(in, out); break;
    case 6: cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE); break;
    case 7: cv::transpose(in, out); cv::rotate(out, out, cv::ROTATE_180); break;
    default: cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    }
    CGImageRef turned = CGImage::createCopy(out.cols, out.rows, cg.bytesPerPixel(), cg.colorSpace(), cg.alphaInfo(),
                                            out.data, out.step);
    return std::make_shared<AVPortraitEffectsMatte>(UIImage::imageWithCGImage(turned));
}

AVCapturePhotoOutput::AVCapturePhotoOutput() : queue_(dispatch_queue_create("photo output", DISPATCH_QUEUE_SERIAL)) {}

bool AVCapturePhotoOutput::isDepthDataDeliverySupported() const { return isPortraitEffectsMatteDeliverySupported(); }

void AVCapturePhotoOutput::setDepthDataDeliveryEnabled(bool e) { depth_.store(e && isDepthDataDeliverySupported()); }

bool AVCapturePhotoOutput::isPortraitEffectsMatteDeliverySupported() const {
    AVCaptureSessionPtr s = session();
    if (!s || s->sessionPreset() != AVCaptureSessionPresetPhoto) return false;
    AVCaptureDevicePtr device = s->videoDevice();
    return device && device->deliversPortraitMatte();
}

void AVCapturePhotoOutput::setPortraitEffectsMatteDeliveryEnabled(bool e) {
    matte_.store(e && isPortraitEffectsMatteDeliverySupported());
}

void AVCapturePhotoOutput::capturePhotoWithSettings(const AVCapturePhotoSettingsPtr& settings,
                                                    const AVCapturePhotoCaptureDelegatePtr& delegate) {
    if (!settings || !delegate) {
        NSLog("capturePhotoWithSettings: no settings or no delegate");
        return;
    }
    // The block keeps the output alive until the delegate has heard everything.
    auto self = std::static_pointer_cast<AVCapturePhotoOutput>(shared_from_this());
    dispatch_async(queue_, [self, settings, delegate] { self->capture(settings, delegate); });
}

void AVCapturePhotoOutput::capture(const AVCapturePhotoSettingsPtr& settings,
                                   const AVCapturePhotoCaptureDelegatePtr& delegate) {
    AVCaptureResolvedPhotoSettings resolved;
    resolved.uniqueID = settings->uniqueID();
    delegate->captureOutputWillBeginCaptureForResolvedSettings(*this, resolved);

    AVCaptureSessionPtr s = session();
    CGImageRef frame = waitForFrame(s);
    if (!frame) {
        NSErrorPtr error = NSError::errorWithDomain(AVFoundationErrorDomain, AVErrorSessionNotRunning,
                                                    "The capture session is not running");
        delegate->captureOutputDidFinishProcessingPhotoError(*this, AVCapturePhoto(nullptr, 1, nullptr, resolved), error);
        delegate->captureOutputDidFinishCaptureForResolvedSettingsError(*this, resolved, error);
        return;
    }
    delegate->captureOutputWillCapturePhotoForResolvedSettings(*this, resolved);

    auto jpeg = UIImageJPEGRepresentation(UIImage::imageWithCGImage(frame), 0.95);
    AVCaptureDevicePtr device = s ? s->videoDevice() : nullptr;
    AVPortraitEffectsMattePtr matte;
    if (settings->isPortraitEffectsMatteDeliveryEnabled() && isPortraitEffectsMatteDeliveryEnabled() && device)
        if (UIImagePtr m = device->frameSource()->portraitMatte()) matte = std::make_shared<AVPortraitEffectsMatte>(m);
    NSErrorPtr error;
    if (!jpeg)
        error = NSError::errorWithDomain(AVFoundationErrorDomain, AVErrorNoDataCaptured, "The photo could not be encoded");
    NSDataPtr data = jpeg ? std::make_shared<const NSData>(std::move(*jpeg)) : nullptr;
    delegate->captureOutputDidFinishProcessingPhotoError(*this, AVCapturePhoto(data, 1, matte, resolved), error);
    delegate->captureOutputDidFinishCaptureForResolvedSettingsError(*this, resolved, error);
}
