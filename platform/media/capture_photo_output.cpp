// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/capture_photo_output.h"

#include "platform/foundation/log.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int64_t> nextSettingsID{1};
std::atomic<long> heldOrientation{1};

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

CGImageRef turnedClockwise(const CGImageRef& image, int quarterTurns) {
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (!image || quarterTurns == 0) return image;
    const CGImage& cg = *image;
    cv::Mat in(static_cast<int>(cg.height()), static_cast<int>(cg.width()),
               CV_8UC(static_cast<int>(cg.bytesPerPixel())), const_cast<uint8_t*>(cg.data()), cg.bytesPerRow());
    cv::Mat out;
    cv::rotate(in, out,
               quarterTurns == 1   ? cv::ROTATE_90_CLOCKWISE
               : quarterTurns == 2 ? cv::ROTATE_180
                                   : cv::ROTATE_90_COUNTERCLOCKWISE);
    return CGImage::createCopy(out.cols, out.rows, cg.bytesPerPixel(), cg.colorSpace(), cg.alphaInfo(), out.data,
                               out.step);
}

// A phone's sensor is fixed in its body: the picture it holds is the upright
// scene turned by how the phone is held. Quarter turns clockwise from upright,
// for a device orientation (1 to 4; anything else counts as portrait). The
// front camera looks the other way, so a landscape hold turns it the other way.
int sensorTurns(long deviceOrientation, bool front) {
    switch (deviceOrientation) {
    case 2: return 1;
    case 3: return front ? 2 : 0;
    case 4: return front ? 0 : 2;
    default: return 3;
    }
}

// The portrait camera's matte comes from its depth pipeline in an orientation
// of its own: once the photo's EXIF orientation is applied to it, it lies as
// the photo's pixels in landscape, upright in portrait, and a quarter turn
// counter-clockwise from upright when the phone is upside down.
int matteTurnsAfterExif(long deviceOrientation, bool front) {
    switch (deviceOrientation) {
    case 2: return 3;
    case 3:
    case 4: return sensorTurns(deviceOrientation, front);
    default: return 0;
    }
}

// EXIF orientation of a picture that must be turned clockwise this many
// quarter turns to stand upright.
int exifForDisplayTurns(int quarterTurns) {
    static const int kExif[4] = {1, 6, 3, 8};
    return kExif[((quarterTurns % 4) + 4) % 4];
}

// The JPEG with an EXIF block that holds only the orientation, after the
// JFIF header when there is one.
std::vector<uint8_t> withExifOrientation(std::vector<uint8_t> jpeg, int orientation) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return jpeg;
    const uint8_t o = static_cast<uint8_t>(orientation);
    const std::vector<uint8_t> app1 = {
        0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,    0,               // marker, length 34, "Exif"
        'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                        // big-endian TIFF, IFD at 8
        0x00, 0x01,                                                            // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, o, 0x00, 0x00,   // Orientation, SHORT
        0x00, 0x00, 0x00, 0x00};                                               // no next IFD
    size_t at = 2;
    if (jpeg[2] == 0xFF && jpeg[3] == 0xE0 && jpeg.size() > 6) at = 4 + ((size_t(jpeg[4]) << 8) | jpeg[5]);
    if (at > jpeg.size()) at = 2;
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), app1.begin(), app1.end());
    return jpeg;
}

}   // namespace

void setCaptureDeviceOrientation(long deviceOrientation) { heldOrientation.store(deviceOrientation); }

long captureDeviceOrientation() { return heldOrientation.load(); }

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
    case 7:
        cv::transpose(in, out);
        cv::rotate(out, out, cv::ROTATE_180);
        break;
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
    {
        std::lock_guard<std::mutex> lock(observerMutex_);
        if (settingsObserver_) settingsObserver_(settings);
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
        delegate->captureOutputDidFinishProcessingPhotoError(*this, AVCapturePhoto(nullptr, 1, nullptr, resolved),
                                                             error);
        delegate->captureOutputDidFinishCaptureForResolvedSettingsError(*this, resolved, error);
        return;
    }
    delegate->captureOutputWillCapturePhotoForResolvedSettings(*this, resolved);

    // The frames arrive upright. The photo holds them as the sensor does for
    // how the phone is held, tagged with the EXIF orientation that stands
    // them up had the phone been held as the connection says; the camera
    // screen's own turning undoes the difference.
    AVCaptureDevicePtr device = s ? s->videoDevice() : nullptr;
    bool front = device && device->position() == AVCaptureDevicePositionFront;
    long held = captureDeviceOrientation();
    AVCaptureConnectionPtr connection = connectionWithMediaType(AVMediaTypeVideo);
    long connected = connection ? static_cast<long>(connection->videoOrientation()) : 1L;
    int displayTurns = 4 - sensorTurns(connected, front);
    int exif = exifForDisplayTurns(displayTurns);
    CGImageRef sensor = turnedClockwise(frame, sensorTurns(held, front));
    auto jpeg = UIImageJPEGRepresentation(UIImage::imageWithCGImage(sensor), 0.95);
    AVPortraitEffectsMattePtr matte;
    if (settings->isPortraitEffectsMatteDeliveryEnabled() && isPortraitEffectsMatteDeliveryEnabled() && device)
        if (UIImagePtr m = device->frameSource()->portraitMatte(); m && m->CGImage())
            matte = std::make_shared<AVPortraitEffectsMatte>(UIImage::imageWithCGImage(
                turnedClockwise(m->CGImage(), matteTurnsAfterExif(held, front) - displayTurns)));
    NSErrorPtr error;
    if (!jpeg)
        error =
            NSError::errorWithDomain(AVFoundationErrorDomain, AVErrorNoDataCaptured, "The photo could not be encoded");
    NSDataPtr data = jpeg ? std::make_shared<const NSData>(withExifOrientation(std::move(*jpeg), exif)) : nullptr;
    delegate->captureOutputDidFinishProcessingPhotoError(*this, AVCapturePhoto(data, exif, matte, resolved), error);
    delegate->captureOutputDidFinishCaptureForResolvedSettingsError(*this, resolved, error);
}
