// SPDX-License-Identifier: GPL-3.0-or-later
// Capture devices: the cameras the machine has, with their kind, position,
// camera access, focus and exposure, flash and system pressure. A device's
// pictures come from a frame source: a V4L2 webcam, or the virtual camera
// that plays a photo or video file (see virtual_camera.h). Devices are shared
// by reference and safe to use from any thread.
#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/key_value_observing.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using AVMediaType = std::string;
inline const AVMediaType AVMediaTypeVideo = "vide";

using AVCaptureDeviceType = std::string;
inline const AVCaptureDeviceType AVCaptureDeviceTypeBuiltInWideAngleCamera =
    "AVCaptureDeviceTypeBuiltInWideAngleCamera";
inline const AVCaptureDeviceType AVCaptureDeviceTypeBuiltInDualCamera = "AVCaptureDeviceTypeBuiltInDualCamera";
inline const AVCaptureDeviceType AVCaptureDeviceTypeBuiltInTrueDepthCamera =
    "AVCaptureDeviceTypeBuiltInTrueDepthCamera";

// Values as the platform numbers them.
enum AVCaptureDevicePosition : long {
    AVCaptureDevicePositionUnspecified = 0,
    AVCaptureDevicePositionBack = 1,
    AVCaptureDevicePositionFront = 2,
};
enum AVAuthorizationStatus : long {
    AVAuthorizationStatusNotDetermined = 0,
    AVAuthorizationStatusRestricted = 1,
    AVAuthorizationStatusDenied = 2,
    AVAuthorizationStatusAuthorized = 3,
};
enum AVCaptureFocusMode : long {
    AVCaptureFocusModeLocked = 0,
    AVCaptureFocusModeAutoFocus = 1,
    AVCaptureFocusModeContinuousAutoFocus = 2,
};
enum AVCaptureExposureMode : long {
    AVCaptureExposureModeLocked = 0,
    AVCaptureExposureModeAutoExpose = 1,
    AVCaptureExposureModeContinuousAutoExposure = 2,
};
enum AVCaptureFlashMode : long { AVCaptureFlashModeOff = 0, AVCaptureFlashModeOn = 1, AVCaptureFlashModeAuto = 2 };

using AVCaptureSystemPressureLevel = std::string;
inline const AVCaptureSystemPressureLevel AVCaptureSystemPressureLevelNominal = "nominal";
inline const AVCaptureSystemPressureLevel AVCaptureSystemPressureLevelFair = "fair";
inline const AVCaptureSystemPressureLevel AVCaptureSystemPressureLevelSerious = "serious";
inline const AVCaptureSystemPressureLevel AVCaptureSystemPressureLevelCritical = "critical";
inline const AVCaptureSystemPressureLevel AVCaptureSystemPressureLevelShutdown = "shutdown";
struct AVCaptureSystemPressureState {
    AVCaptureSystemPressureLevel level = AVCaptureSystemPressureLevelNominal;
};

// Error codes of the capture layer, as the platform numbers them.
inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
enum AVError : long {
    AVErrorSessionNotRunning = -11803,
    AVErrorNoDataCaptured = -11805,
    AVErrorDeviceWasDisconnected = -11808,
    AVErrorDeviceNotConnected = -11814,
    AVErrorDeviceInUseByAnotherApplication = -11815,
    AVErrorDeviceLockedForConfigurationByAnotherProcess = -11817,
    AVErrorMediaServicesWereReset = -11819,
};

// Posted from the device when the picture in front of it changed a lot, while
// subject-area change monitoring is on: the scene-change measure of
// scene_change.h above kSubjectAreaChangeThreshold since monitoring began.
inline constexpr const char* AVCaptureDeviceSubjectAreaDidChangeNotification =
    "AVCaptureDeviceSubjectAreaDidChangeNotification";

// Where a device's pictures come from. Opened when a session starts running
// with the device and closed when it stops; read from the session's frame thread.
class CaptureFrameSource {
public:
    enum class OpenResult { Opened, Busy, Failed };
    virtual ~CaptureFrameSource() = default;
    virtual OpenResult open(std::string& error) = 0;
    // The next frame, RGB; waits for it, paced to the source's rate. False
    // when the camera has gone.
    virtual bool read(CGImageRef& frame) = 0;
    virtual void close() = 0;
    // Another program holds the camera, or it is unplugged for now; asked
    // when open or read fails, and again until the camera is free.
    virtual bool isBusy() const { return false; }
    // The portrait matte that goes with the frames, when the source has one.
    virtual UIImagePtr portraitMatte() const { return nullptr; }
};

class AVCaptureDevice;
class SceneChangeMeter;
using AVCaptureDevicePtr = std::shared_ptr<AVCaptureDevice>;

class AVCaptureDevice : public std::enable_shared_from_this<AVCaptureDevice> {
public:
    struct Description {
        std::string uniqueID;
        std::string localizedName;
        AVCaptureDeviceType deviceType = AVCaptureDeviceTypeBuiltInWideAngleCamera;
        AVCaptureDevicePosition position = AVCaptureDevicePositionUnspecified;
        bool deliversPortraitMatte = false;   // depth and matte, as a dual or TrueDepth camera
        bool pointsOfInterest = false;        // focus and exposure at a chosen point
        std::vector<AVCaptureFocusMode> focusModes{AVCaptureFocusModeContinuousAutoFocus};
        std::vector<AVCaptureExposureMode> exposureModes{AVCaptureExposureModeContinuousAutoExposure};
    };
    AVCaptureDevice(Description description, std::shared_ptr<CaptureFrameSource> source);
    ~AVCaptureDevice();

    // The cameras of the machine (the virtual camera's when one is set, see
    // virtual_camera.h), looked for again on each call; a device found before
    // is the same object.
    static std::vector<AVCaptureDevicePtr> devices();
    // The first camera of the type, media type and position; null when none.
    static AVCaptureDevicePtr defaultDeviceWithDeviceType(const AVCaptureDeviceType& type, const AVMediaType& mediaType,
                                                          AVCaptureDevicePosition position);
    static AVAuthorizationStatus authorizationStatusForMediaType(const AVMediaType& mediaType);
    // Asks for access; the handler runs later on a queue of its own.
    static void requestAccessForMediaType(const AVMediaType& mediaType, std::function<void(bool granted)> handler);

    const std::string& uniqueID() const { return d_.uniqueID; }
    const std::string& localizedName() const { return d_.localizedName; }
    const AVCaptureDeviceType& deviceType() const { return d_.deviceType; }
    AVCaptureDevicePosition position() const { return d_.position; }
    bool hasMediaType(const AVMediaType& mediaType) const { return mediaType == AVMediaTypeVideo; }
    bool isConnected() const;
    bool isFlashAvailable() const { return false; }
    bool deliversPortraitMatte() const { return d_.deliversPortraitMatte; }
    const std::shared_ptr<CaptureFrameSource>& frameSource() const { return source_; }

    // Focus and exposure may change only between lock and unlock.
    bool lockForConfiguration(NSErrorPtr* error);
    void unlockForConfiguration();
    bool isFocusPointOfInterestSupported() const { return d_.pointsOfInterest; }
    bool isFocusModeSupported(AVCaptureFocusMode mode) const;
    CGPoint focusPointOfInterest() const;
    void setFocusPointOfInterest(CGPoint point);
    AVCaptureFocusMode focusMode() const;
    void setFocusMode(AVCaptureFocusMode mode);
    bool isExposurePointOfInterestSupported() const { return d_.pointsOfInterest; }
    bool isExposureModeSupported(AVCaptureExposureMode mode) const;
    CGPoint exposurePointOfInterest() const;
    void setExposurePointOfInterest(CGPoint point);
    AVCaptureExposureMode exposureMode() const;
    void setExposureMode(AVCaptureExposureMode mode);
    bool isSubjectAreaChangeMonitoringEnabled() const;
    void setSubjectAreaChangeMonitoringEnabled(bool enabled);

    // Observable under the key "systemPressureState".
    AVCaptureSystemPressureState systemPressureState() const;
    void addObserver(const std::shared_ptr<NSKeyValueObserver>& observer, const std::string& key, unsigned options,
                     void* context);
    void removeObserver(const NSKeyValueObserver* observer, const std::string& key, void* context);

    // What the camera reports as it happens; the virtual camera and tests call these.
    void setSystemPressureState(const AVCaptureSystemPressureState& state);
    // Posts the subject-area notification when monitoring is on.
    void subjectAreaChanged();
    // Each frame the camera delivers (the session's frame thread): while
    // monitoring is on, a large change of the scene posts the notification.
    void frameDelivered(const CGImageRef& frame);
    // The camera is gone: it can no longer be opened or read.
    void disconnect();
    // Tests: another process holds the configuration lock.
    void setLockedByAnotherProcess(bool locked);

    std::string description() const { return "<AVCaptureDevice " + d_.localizedName + ">"; }

private:
    Description d_;
    std::shared_ptr<CaptureFrameSource> source_;
    mutable std::mutex mutex_;
    bool connected_ = true;
    bool lockedElsewhere_ = false;
    bool locked_ = false;
    CGPoint focusPoint_{0.5, 0.5}, exposurePoint_{0.5, 0.5};
    AVCaptureFocusMode focusMode_ = AVCaptureFocusModeContinuousAutoFocus;
    AVCaptureExposureMode exposureMode_ = AVCaptureExposureModeContinuousAutoExposure;
    bool subjectAreaMonitoring_ = false;
    std::unique_ptr<SceneChangeMeter> sceneChange_;   // under mutex_
    AVCaptureSystemPressureState pressure_;
    KeyValueObservers observers_;
};

// The cameras of some types, one media type and a position (unspecified: any).
class AVCaptureDeviceDiscoverySession {
public:
    static std::shared_ptr<AVCaptureDeviceDiscoverySession> discoverySessionWithDeviceTypes(
        const std::vector<AVCaptureDeviceType>& deviceTypes, const AVMediaType& mediaType,
        AVCaptureDevicePosition position);
    // Looked for again on each call, in the order of devices().
    std::vector<AVCaptureDevicePtr> devices() const;

private:
    std::vector<AVCaptureDeviceType> types_;
    AVMediaType mediaType_;
    AVCaptureDevicePosition position_ = AVCaptureDevicePositionUnspecified;
};
