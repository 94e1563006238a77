// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/capture_device.h"
#include "platform/media/capture_device_registry.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification.h"
#include "platform/media/scene_change.h"
#include "platform/media/virtual_camera.h"
#include "platform/media/webcam.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

// An unset variable and an empty one both mean no virtual camera, so devices() falls back to the
// webcams.
const char* virtualCameraPath() {
    const char* path = std::getenv(kVirtualCameraVariable);
    return path && *path ? path : nullptr;
}

}   // namespace

// A function-local static, built on first use and shared by every device and discovery session.
// Its mutex guards the test, virtual and known-device state read below.
CaptureDeviceRegistry& captureDeviceRegistry() {
    static CaptureDeviceRegistry r;
    return r;
}

AVCaptureDevice::AVCaptureDevice(Description description, std::shared_ptr<CaptureFrameSource> source)
    : d_(std::move(description)), source_(std::move(source)), sceneChange_(std::make_unique<SceneChangeMeter>()) {}

AVCaptureDevice::~AVCaptureDevice() = default;

// Sources are checked in order. Test devices come first while testing. The virtual camera list
// comes next when its variable is set. The webcams come last.
std::vector<AVCaptureDevicePtr> AVCaptureDevice::devices() {
    CaptureDeviceRegistry& r = captureDeviceRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.testing) return r.testDevices;
    if (const char* path = virtualCameraPath()) {
        // The virtual list is rebuilt only when the path changes. Repeated calls with the same
        // path return the same device objects, keeping their locks and modes.
        if (r.virtualPath != path) {
            r.virtualPath = path;
            r.virtualDevices = makeVirtualCameraDevices(path);
        }
        return r.virtualDevices;
    }
    std::vector<AVCaptureDevicePtr> found;
    for (AVCaptureDevicePtr& d : findWebcams()) {
        // emplace keeps the first object stored for a uniqueID. A webcam found again is returned
        // as the object already handed out, and the freshly found one is dropped.
        auto [it, added] = r.known.emplace(d->uniqueID(), d);
        found.push_back(it->second);
    }
    return found;
}

// Returns the first match in devices() order, and nullptr when nothing matches. An Unspecified
// position accepts a device at any position.
AVCaptureDevicePtr AVCaptureDevice::defaultDeviceWithDeviceType(const AVCaptureDeviceType& type,
                                                                const AVMediaType& mediaType,
                                                                AVCaptureDevicePosition position) {
    for (const AVCaptureDevicePtr& d : devices())
        if (d->deviceType() == type && d->hasMediaType(mediaType) &&
            (position == AVCaptureDevicePositionUnspecified || d->position() == position))
            return d;
    return nullptr;
}

// A test status overrides everything. Any non-video media type, and video from a virtual camera,
// counts as authorized. Only a real webcam asks the system.
AVAuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType(const AVMediaType& mediaType) {
    CaptureDeviceRegistry& r = captureDeviceRegistry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.testStatus) return *r.testStatus;
    }
    if (mediaType != AVMediaTypeVideo || virtualCameraPath()) return AVAuthorizationStatusAuthorized;
    return webcamAuthorizationStatus();
}

void AVCaptureDevice::requestAccessForMediaType(const AVMediaType& mediaType, std::function<void(bool)> handler) {
    // With no handler, nothing happens, and a test status is left unchanged as well.
    if (!handler) return;
    std::optional<bool> answer;
    {
        CaptureDeviceRegistry& r = captureDeviceRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Under test, the answer is grantOnRequest. A NotDetermined status becomes Authorized or
        // Denied, as if asked once. A status already decided stays as it is.
        if (r.testStatus) {
            answer = r.grantOnRequest;
            if (*r.testStatus == AVAuthorizationStatusNotDetermined)
                r.testStatus = r.grantOnRequest ? AVAuthorizationStatusAuthorized : AVAuthorizationStatusDenied;
        }
    }
    // A desktop asks nobody: the answer is what the device nodes allow.
    bool granted = answer ? *answer : authorizationStatusForMediaType(mediaType) == AVAuthorizationStatusAuthorized;
    // Each request gets its own serial queue. The handler is dispatched onto it, so it never runs
    // inside this call.
    dispatch_queue_t queue = dispatch_queue_create("camera access", DISPATCH_QUEUE_SERIAL);
    auto answerIt = [queue, handler = std::move(handler), granted] {
        dispatch_async(queue, [handler, granted] { handler(granted); });
    };
    {
        // The lock is taken a second time instead of being held across the status check, because
        // authorizationStatusForMediaType locks the same non-recursive mutex.
        CaptureDeviceRegistry& r = captureDeviceRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // While holdAnswers is set, the closure waits in heldAnswers. Whoever releases it calls
        // it, and only then is the handler dispatched.
        if (r.holdAnswers) {
            r.heldAnswers.push_back(std::move(answerIt));
            return;
        }
    }
    answerIt();
}

bool AVCaptureDevice::isConnected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

bool AVCaptureDevice::lockForConfiguration(NSErrorPtr* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Being disconnected takes precedence over being locked by another process. The error is
    // written only on failure, and only when the pointer is non-null.
    long code = !connected_        ? static_cast<long>(AVErrorDeviceNotConnected)
                : lockedElsewhere_ ? static_cast<long>(AVErrorDeviceLockedForConfigurationByAnotherProcess)
                                   : 0L;
    if (code != 0) {
        if (error)
            *error = NSError::errorWithDomain(
                AVFoundationErrorDomain, code,
                code == AVErrorDeviceNotConnected ? "Cannot Record" : "Device locked by another process");
        return false;
    }
    // Locks are not counted: locking twice and unlocking once leaves the device unlocked. Each
    // setter below checks this flag.
    locked_ = true;
    return true;
}

void AVCaptureDevice::unlockForConfiguration() {
    std::lock_guard<std::mutex> lock(mutex_);
    locked_ = false;
}

bool AVCaptureDevice::isFocusModeSupported(AVCaptureFocusMode mode) const {
    // Supported modes are exactly those listed in the device's description.
    return std::find(d_.focusModes.begin(), d_.focusModes.end(), mode) != d_.focusModes.end();
}

bool AVCaptureDevice::isExposureModeSupported(AVCaptureExposureMode mode) const {
    return std::find(d_.exposureModes.begin(), d_.exposureModes.end(), mode) != d_.exposureModes.end();
}

// Setters outside a lock are ignored: the platform raises there, and a camera
// screen that forgot the lock should not take the application down.
CGPoint AVCaptureDevice::focusPointOfInterest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return focusPoint_;
}

void AVCaptureDevice::setFocusPointOfInterest(CGPoint point) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The point is ignored unless the device is locked and its description supports points of
    // interest.
    if (locked_ && d_.pointsOfInterest) focusPoint_ = point;
}

AVCaptureFocusMode AVCaptureDevice::focusMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return focusMode_;
}

void AVCaptureDevice::setFocusMode(AVCaptureFocusMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (locked_ && isFocusModeSupported(mode)) focusMode_ = mode;
}

CGPoint AVCaptureDevice::exposurePointOfInterest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exposurePoint_;
}

void AVCaptureDevice::setExposurePointOfInterest(CGPoint point) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (locked_ && d_.pointsOfInterest) exposurePoint_ = point;
}

AVCaptureExposureMode AVCaptureDevice::exposureMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exposureMode_;
}

void AVCaptureDevice::setExposureMode(AVCaptureExposureMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (locked_ && isExposureModeSupported(mode)) exposureMode_ = mode;
}

bool AVCaptureDevice::isSubjectAreaChangeMonitoringEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return subjectAreaMonitoring_;
}

void AVCaptureDevice::setSubjectAreaChangeMonitoringEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Enabling while already enabled keeps the old baseline. Only a change from off to on resets
    // it.
    if (!locked_) return;
    // The scene when monitoring begins is what later frames are measured against.
    if (enabled && !subjectAreaMonitoring_) sceneChange_->reset();
    subjectAreaMonitoring_ = enabled;
}

AVCaptureSystemPressureState AVCaptureDevice::systemPressureState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pressure_;
}

// The options argument is ignored; the observer is registered by key and context alone.
void AVCaptureDevice::addObserver(const std::shared_ptr<NSKeyValueObserver>& observer, const std::string& key, unsigned,
                                  void* context) {
    observers_.add(observer, key, context);
}

void AVCaptureDevice::removeObserver(const NSKeyValueObserver* observer, const std::string& key, void* context) {
    observers_.remove(observer, key, context);
}

void AVCaptureDevice::setSystemPressureState(const AVCaptureSystemPressureState& state) {
    {
        // The state is stored under the lock, and observers are notified after it is released. An
        // observer that reads systemPressureState therefore does not block on mutex_.
        std::lock_guard<std::mutex> lock(mutex_);
        pressure_ = state;
    }
    observers_.notify(this, "systemPressureState", state);
}

void AVCaptureDevice::subjectAreaChanged() {
    // Posts only while monitoring is on. The getter takes mutex_, so this must not be called while
    // holding it.
    if (!isSubjectAreaChangeMonitoringEnabled()) return;
    NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureDeviceSubjectAreaDidChangeNotification, this);
}

// Frames are measured only while monitoring is on. A notification fires only when the change is
// strictly above kSubjectAreaChangeThreshold.
void AVCaptureDevice::frameDelivered(const CGImageRef& frame) {
    double change = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!subjectAreaMonitoring_) return;
        change = sceneChange_->change(frame);
        if (change <= kSubjectAreaChangeThreshold) return;
        // One notification a change: the next is measured from this scene.
        sceneChange_->reset();
        // Measuring the same frame right after the reset makes it the new baseline. A later frame
        // like it then measures as little change.
        sceneChange_->change(frame);
    }
    // Logging and notifying happen after the lock scope ends, because subjectAreaChanged locks
    // mutex_ again.
    NSLog("Subject area changed (scene change %.2f)", change);
    subjectAreaChanged();
}

// Once this runs, lockForConfiguration fails with AVErrorDeviceNotConnected. A lock already held
// is not cleared, so its setters keep working.
void AVCaptureDevice::disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
}

// While set, lockForConfiguration fails with the another-process error, unless the device is
// already disconnected.
void AVCaptureDevice::setLockedByAnotherProcess(bool locked) {
    std::lock_guard<std::mutex> lock(mutex_);
    lockedElsewhere_ = locked;
}

std::shared_ptr<AVCaptureDeviceDiscoverySession> AVCaptureDeviceDiscoverySession::discoverySessionWithDeviceTypes(
    const std::vector<AVCaptureDeviceType>& deviceTypes, const AVMediaType& mediaType,
    AVCaptureDevicePosition position) {
    // Stores only the filter. No devices are looked up until devices() is called.
    auto s = std::make_shared<AVCaptureDeviceDiscoverySession>();
    s->types_ = deviceTypes;
    s->mediaType_ = mediaType;
    s->position_ = position;
    return s;
}

// Queries AVCaptureDevice::devices() again on each call, so the result follows the registry's
// current state. A device is kept only if it has the media type, the position (Unspecified accepts
// any) and one of the listed types. An empty type list therefore yields no devices.
std::vector<AVCaptureDevicePtr> AVCaptureDeviceDiscoverySession::devices() const {
    std::vector<AVCaptureDevicePtr> found;
    for (const AVCaptureDevicePtr& d : AVCaptureDevice::devices()) {
        if (!d->hasMediaType(mediaType_)) continue;
        if (position_ != AVCaptureDevicePositionUnspecified && d->position() != position_) continue;
        if (std::find(types_.begin(), types_.end(), d->deviceType()) == types_.end()) continue;
        found.push_back(d);
    }
    return found;
}
