// SPDX-License-Identifier: GPL-3.0-or-later
// The photo output of a capture session: what it can deliver (codecs, depth,
// the portrait effects matte), the settings of one capture, the captured photo
// with its file data and matte, and the per-capture delegate, which the output
// calls on a queue of its own.
#pragma once

#include "platform/foundation/dispatch.h"
#include "platform/media/capture_session.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

using NSData = std::vector<uint8_t>;
using NSDataPtr = std::shared_ptr<const NSData>;

using AVVideoCodecType = std::string;
inline const AVVideoCodecType AVVideoCodecTypeHEVC = "hvc1";
inline const AVVideoCodecType AVVideoCodecTypeJPEG = "jpeg";
inline constexpr const char* AVVideoCodecKey = "AVVideoCodecKey";
inline constexpr const char* kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";
inline constexpr uint32_t kCVPixelFormatType_32BGRA = 0x42475241;   // 'BGRA'

enum AVCapturePhotoQualityPrioritization : long {
    AVCapturePhotoQualityPrioritizationSpeed = 1,
    AVCapturePhotoQualityPrioritizationBalanced = 2,
    AVCapturePhotoQualityPrioritizationQuality = 3,
};

struct CMVideoDimensions {
    int32_t width = 0, height = 0;
};

// How the phone is held (a device orientation, 1 to 6), as its motion sensor
// reports it; the UI layer's device keeps it current. The photo output holds
// the picture as the sensor sees it for that hold.
void setCaptureDeviceOrientation(long deviceOrientation);
long captureDeviceOrientation();

class AVCapturePhotoSettings;
using AVCapturePhotoSettingsPtr = std::shared_ptr<AVCapturePhotoSettings>;

// The settings of one capture, each with an identifier of its own.
class AVCapturePhotoSettings {
public:
    static AVCapturePhotoSettingsPtr photoSettings();
    // format: AVVideoCodecKey and the codec.
    static AVCapturePhotoSettingsPtr photoSettingsWithFormat(const std::map<std::string, std::string>& format);

    int64_t uniqueID() const { return uniqueID_; }
    const AVVideoCodecType& codec() const { return codec_; }
    void setFlashMode(AVCaptureFlashMode m) { flashMode_ = m; }
    bool isHighResolutionPhotoEnabled() const { return highResolution_; }
    void setHighResolutionPhotoEnabled(bool e) { highResolution_ = e; }
    void setPreviewPhotoFormat(std::map<std::string, uint32_t> f) { previewFormat_ = std::move(f); }
    std::vector<uint32_t> availablePreviewPhotoPixelFormatTypes() const { return {kCVPixelFormatType_32BGRA}; }
    bool isDepthDataDeliveryEnabled() const { return depth_; }
    void setDepthDataDeliveryEnabled(bool e) { depth_ = e; }
    bool isPortraitEffectsMatteDeliveryEnabled() const { return matte_; }
    void setPortraitEffectsMatteDeliveryEnabled(bool e) { matte_ = e; }
    AVCapturePhotoQualityPrioritization photoQualityPrioritization() const { return quality_; }
    void setPhotoQualityPrioritization(AVCapturePhotoQualityPrioritization q) { quality_ = q; }

    std::string description() const { return "<AVCapturePhotoSettings " + std::to_string(uniqueID_) + ">"; }

private:
    AVCapturePhotoSettings();
    int64_t uniqueID_;
    AVVideoCodecType codec_ = AVVideoCodecTypeJPEG;
    AVCaptureFlashMode flashMode_ = AVCaptureFlashModeOff;
    bool highResolution_ = false;
    std::map<std::string, uint32_t> previewFormat_;
    bool depth_ = false, matte_ = false;
    AVCapturePhotoQualityPrioritization quality_ = AVCapturePhotoQualityPrioritizationBalanced;
};

// The settings as the output applied them.
struct AVCaptureResolvedPhotoSettings {
    int64_t uniqueID = 0;
    CMVideoDimensions livePhotoMovieDimensions;
};

// The matte of a portrait photo: white on the person, black elsewhere.
struct CGImageAuxiliaryDataInfo;
class AVPortraitEffectsMatte;
using AVPortraitEffectsMattePtr = std::shared_ptr<const AVPortraitEffectsMatte>;
class AVPortraitEffectsMatte {
public:
    explicit AVPortraitEffectsMatte(UIImagePtr matte) : matte_(std::move(matte)) {}
    // The matte of a photo file's auxiliary data (image_source.h); none, with
    // a log line, when the dictionary holds none (portrait_effects_matte.cpp).
    static AVPortraitEffectsMattePtr portraitEffectsMatteFromDictionaryRepresentation(
        const std::shared_ptr<const CGImageAuxiliaryDataInfo>& dictionary);
    // Grey, one byte a pixel, upright in the photo's stored orientation.
    const UIImagePtr& mattingImage() const { return matte_; }
    // The matte turned the way an EXIF orientation (1 to 8) turns its photo.
    AVPortraitEffectsMattePtr portraitEffectsMatteByApplyingExifOrientation(int exifOrientation) const;

private:
    UIImagePtr matte_;
};

// A captured photo: its file (JPEG) and what came with it.
class AVCapturePhoto {
public:
    AVCapturePhoto(NSDataPtr fileData, int exifOrientation, AVPortraitEffectsMattePtr matte,
                   AVCaptureResolvedPhotoSettings s)
        : data_(std::move(fileData)), exif_(exifOrientation), matte_(std::move(matte)), resolved_(s) {}
    NSDataPtr fileDataRepresentation() const { return data_; }
    // The keys of the photo's metadata; "Orientation" holds the EXIF orientation.
    std::map<std::string, long> metadata() const { return {{"Orientation", exif_}}; }
    const AVPortraitEffectsMattePtr& portraitEffectsMatte() const { return matte_; }
    const AVCaptureResolvedPhotoSettings& resolvedSettings() const { return resolved_; }

private:
    NSDataPtr data_;
    int exif_;
    AVPortraitEffectsMattePtr matte_;
    AVCaptureResolvedPhotoSettings resolved_;
};
inline constexpr const char* kCGImagePropertyOrientation = "Orientation";

class AVCapturePhotoOutput;

// Called by the photo output on its own queue, in this order: will begin,
// will capture, finished processing, finished capture.
class AVCapturePhotoCaptureDelegate {
public:
    virtual ~AVCapturePhotoCaptureDelegate() = default;
    virtual void captureOutputWillBeginCaptureForResolvedSettings(AVCapturePhotoOutput&,
                                                                  const AVCaptureResolvedPhotoSettings&) {}
    virtual void captureOutputWillCapturePhotoForResolvedSettings(AVCapturePhotoOutput&,
                                                                  const AVCaptureResolvedPhotoSettings&) {}
    virtual void captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput&, const AVCapturePhoto&,
                                                            const NSErrorPtr&) {}
    virtual void captureOutputDidFinishCaptureForResolvedSettingsError(AVCapturePhotoOutput&,
                                                                       const AVCaptureResolvedPhotoSettings&,
                                                                       const NSErrorPtr&) {}
};
using AVCapturePhotoCaptureDelegatePtr = std::shared_ptr<AVCapturePhotoCaptureDelegate>;

class AVCapturePhotoOutput : public AVCaptureOutput {
public:
    AVCapturePhotoOutput();
    static std::shared_ptr<AVCapturePhotoOutput> create() { return std::make_shared<AVCapturePhotoOutput>(); }

    // The codecs the photo file can have: JPEG here.
    std::vector<AVVideoCodecType> availablePhotoCodecTypes() const { return {AVVideoCodecTypeJPEG}; }
    void setHighResolutionCaptureEnabled(bool e) { highResolution_.store(e); }
    // Supported while the output is in a photo-preset session whose camera
    // delivers a matte; what is not supported cannot be enabled.
    bool isDepthDataDeliverySupported() const;
    bool isDepthDataDeliveryEnabled() const { return depth_.load(); }
    void setDepthDataDeliveryEnabled(bool e);
    bool isPortraitEffectsMatteDeliverySupported() const;
    bool isPortraitEffectsMatteDeliveryEnabled() const { return matte_.load(); }
    void setPortraitEffectsMatteDeliveryEnabled(bool e);
    AVCapturePhotoQualityPrioritization maxPhotoQualityPrioritization() const { return quality_.load(); }
    void setMaxPhotoQualityPrioritization(AVCapturePhotoQualityPrioritization q) { quality_.store(q); }

    // Takes the session's present frame; the delegate hears of it on the
    // output's queue and is held until the last callback returns. The photo
    // file holds the pixels as the sensor sees them for how the phone is held
    // (captureDeviceOrientation) and the EXIF orientation that the video
    // connection's orientation implies, as a phone's camera gives them.
    void capturePhotoWithSettings(const AVCapturePhotoSettingsPtr& settings,
                                  const AVCapturePhotoCaptureDelegatePtr& delegate);

private:
    // The test support's probe sees the settings of each request as it is made.
    friend struct PhotoOutputProbe;
    void capture(const AVCapturePhotoSettingsPtr& settings, const AVCapturePhotoCaptureDelegatePtr& delegate);

    dispatch_queue_t queue_;
    std::mutex observerMutex_;
    std::function<void(const AVCapturePhotoSettingsPtr&)> settingsObserver_;
    std::atomic<bool> highResolution_{false}, depth_{false}, matte_{false};
    std::atomic<AVCapturePhotoQualityPrioritization> quality_{AVCapturePhotoQualityPrioritizationBalanced};
};
using AVCapturePhotoOutputPtr = std::shared_ptr<AVCapturePhotoOutput>;
