// SPDX-License-Identifier: GPL-3.0-or-later
// The capture session: one camera input and its outputs, configured between
// beginConfiguration and commitConfiguration, started and stopped (calls that
// block, so they belong on a queue of the caller's). While it runs, a frame
// thread of its own reads the camera; frames go to the frame handlers (the
// preview layer) and the latest is kept for a photo. The running state is
// observable under the key "running"; runtime errors and interruptions are
// posted to the default notification centre with the session as sender.
#pragma once

#include "platform/media/capture_device.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using AVCaptureSessionPreset = std::string;
inline const AVCaptureSessionPreset AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";
inline const AVCaptureSessionPreset AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";

inline constexpr const char* AVCaptureSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
inline constexpr const char* AVCaptureSessionWasInterruptedNotification = "AVCaptureSessionWasInterruptedNotification";
inline constexpr const char* AVCaptureSessionInterruptionEndedNotification =
    "AVCaptureSessionInterruptionEndedNotification";
// User-info keys: the NSErrorPtr of a runtime error, the long reason of an interruption.
inline constexpr const char* AVCaptureSessionErrorKey = "AVCaptureSessionErrorKey";
inline constexpr const char* AVCaptureSessionInterruptionReasonKey = "AVCaptureSessionInterruptionReasonKey";

// Values as the platform numbers them.
enum AVCaptureSessionInterruptionReason : long {
    AVCaptureSessionInterruptionReasonVideoDeviceNotAvailableInBackground = 1,
    AVCaptureSessionInterruptionReasonAudioDeviceInUseByAnotherClient = 2,
    AVCaptureSessionInterruptionReasonVideoDeviceInUseByAnotherClient = 3,
    AVCaptureSessionInterruptionReasonVideoDeviceNotAvailableWithMultipleForegroundApps = 4,
    AVCaptureSessionInterruptionReasonVideoDeviceNotAvailableDueToSystemPressure = 5,
};
enum AVCaptureVideoOrientation : long {
    AVCaptureVideoOrientationPortrait = 1,
    AVCaptureVideoOrientationPortraitUpsideDown = 2,
    AVCaptureVideoOrientationLandscapeRight = 3,
    AVCaptureVideoOrientationLandscapeLeft = 4,
};

// The link from the session's camera to an output or a preview layer.
class AVCaptureConnection {
public:
    AVCaptureVideoOrientation videoOrientation() const { return orientation_.load(); }
    void setVideoOrientation(AVCaptureVideoOrientation o) { orientation_.store(o); }

private:
    std::atomic<AVCaptureVideoOrientation> orientation_{AVCaptureVideoOrientationPortrait};
};
using AVCaptureConnectionPtr = std::shared_ptr<AVCaptureConnection>;

class AVCaptureInput {
public:
    virtual ~AVCaptureInput() = default;
};
using AVCaptureInputPtr = std::shared_ptr<AVCaptureInput>;

class AVCaptureDeviceInput;
using AVCaptureDeviceInputPtr = std::shared_ptr<AVCaptureDeviceInput>;

class AVCaptureDeviceInput : public AVCaptureInput {
public:
    // Null, with the error when asked for, for no device or one that is gone.
    static AVCaptureDeviceInputPtr deviceInputWithDevice(const AVCaptureDevicePtr& device, NSErrorPtr* error);
    const AVCaptureDevicePtr& device() const { return device_; }

    explicit AVCaptureDeviceInput(AVCaptureDevicePtr device) : device_(std::move(device)) {}

private:
    AVCaptureDevicePtr device_;
};

class AVCaptureSession;

class AVCaptureOutput : public std::enable_shared_from_this<AVCaptureOutput> {
public:
    virtual ~AVCaptureOutput() = default;
    // The connection for the media type while the output is in a session with a camera.
    AVCaptureConnectionPtr connectionWithMediaType(const AVMediaType& mediaType) const;
    std::shared_ptr<AVCaptureSession> session() const { return session_.lock(); }

private:
    friend class AVCaptureSession;
    std::weak_ptr<AVCaptureSession> session_;
    AVCaptureConnectionPtr connection_ = std::make_shared<AVCaptureConnection>();
};
using AVCaptureOutputPtr = std::shared_ptr<AVCaptureOutput>;

class AVCaptureSession : public std::enable_shared_from_this<AVCaptureSession> {
public:
    using FrameHandler = std::function<void(const CGImageRef& frame)>;

    static std::shared_ptr<AVCaptureSession> create();
    ~AVCaptureSession();
    AVCaptureSession(const AVCaptureSession&) = delete;
    AVCaptureSession& operator=(const AVCaptureSession&) = delete;

    void beginConfiguration();
    // A running session changes to the camera of its present input here.
    void commitConfiguration();
    AVCaptureSessionPreset sessionPreset() const;
    void setSessionPreset(const AVCaptureSessionPreset& preset);

    // One camera input at a time; a camera that is gone cannot be added.
    bool canAddInput(const AVCaptureInputPtr& input) const;
    void addInput(const AVCaptureInputPtr& input);
    void removeInput(const AVCaptureInputPtr& input);
    std::vector<AVCaptureInputPtr> inputs() const;
    bool canAddOutput(const AVCaptureOutputPtr& output) const;
    void addOutput(const AVCaptureOutputPtr& output);
    std::vector<AVCaptureOutputPtr> outputs() const;
    // The camera of the present input, or null.
    AVCaptureDevicePtr videoDevice() const;

    // Opens the camera and starts the frame thread; returns once it runs or
    // has failed. A camera another process holds, or one unplugged for now,
    // interrupts the session (reason 3) until it is free, and the session
    // then runs; one that will not open posts a runtime error. While running,
    // the machine's thermal zones give the camera's system pressure, and the
    // shutdown level interrupts the session (reason 5) until it has cooled.
    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_.load(); }
    bool isInterrupted() const { return interrupted_.load(); }

    // Observable under the key "running" (a bool).
    void addObserver(const std::shared_ptr<NSKeyValueObserver>& observer, const std::string& key, unsigned options,
                     void* context);
    void removeObserver(const NSKeyValueObserver* observer, const std::string& key, void* context);

    // Frames as they arrive, on the frame thread. The handler stays until removed.
    uint64_t addFrameHandler(FrameHandler handler);
    void removeFrameHandler(uint64_t id);
    // The last frame read while running, or null.
    CGImageRef latestFrame() const;

    // What happens to a session: the frame thread and tests call these. A
    // runtime error stops the session; an interruption stops it until it ends.
    void runtimeError(long code, const std::string& text);
    void interrupt(AVCaptureSessionInterruptionReason reason);
    // The same, with a watch on the camera that ends the interruption when
    // the reason has gone.
    void interrupt(AVCaptureSessionInterruptionReason reason, const std::shared_ptr<CaptureFrameSource>& source);
    void endInterruption();

    std::string description() const { return "<AVCaptureSession>"; }

private:
    AVCaptureSession() = default;
    void setRunning(bool running);
    void stopFrameThread();
    bool openCamera(const AVCaptureDevicePtr& device);
    void frameLoop(AVCaptureDevicePtr device, std::shared_ptr<CaptureFrameSource> source, uint64_t generation);
    bool notePressure(const AVCaptureDevicePtr& device, const std::shared_ptr<CaptureFrameSource>& source);
    void watchForReturn(AVCaptureSessionInterruptionReason reason, std::shared_ptr<CaptureFrameSource> source,
                        uint64_t interruption);

    mutable std::mutex mutex_;
    AVCaptureSessionPreset preset_ = AVCaptureSessionPresetHigh;
    std::vector<AVCaptureInputPtr> inputs_;
    std::vector<AVCaptureOutputPtr> outputs_;
    std::vector<std::pair<uint64_t, FrameHandler>> frameHandlers_;
    uint64_t nextHandler_ = 1;
    CGImageRef latest_;
    int configurationDepth_ = 0;

    std::atomic<bool> running_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> resumeAfterInterruption_{false};
    std::atomic<uint64_t> generation_{0};      // a frame thread of an older start stops
    std::atomic<uint64_t> interruptions_{0};   // a watch of an older interruption stops
    std::atomic<bool> pressureUnavailableLogged_{false};
    AVCaptureDevicePtr openDevice_;
    std::thread frameThread_;
    std::mutex threadMutex_;   // start, stop and camera changes, one at a time
    KeyValueObservers observers_;
};
using AVCaptureSessionPtr = std::shared_ptr<AVCaptureSession>;
