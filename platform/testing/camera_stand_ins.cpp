// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/camera_stand_ins.h"

#include "platform/media/capture_device_registry.h"

#include <mutex>
#include <utility>

// Turning testing on makes the registry answer with this list, even an empty one, in place of the
// machine's cameras; flag and list change together under the registry's lock.
void setCaptureDevicesForTesting(std::vector<AVCaptureDevicePtr> devices) {
    CaptureDeviceRegistry& r = captureDeviceRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.testing = true;
    r.testDevices = std::move(devices);
}

// The status goes into testStatus, which resetCaptureDevices empties again, and grantOnRequest is
// the answer a request for access then gets.
void setCaptureAuthorizationForTesting(AVAuthorizationStatus status, bool grantOnRequest) {
    CaptureDeviceRegistry& r = captureDeviceRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.testStatus = status;
    r.grantOnRequest = grantOnRequest;
}

// Releasing swaps the held answers out under the lock and runs them after it is let go, so an
// answer that reaches the registry again does not wait on this lock; holding again only sets the
// flag.
void holdCaptureAccessAnswersForTesting(bool hold) {
    std::vector<std::function<void()>> answers;
    {
        CaptureDeviceRegistry& r = captureDeviceRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.holdAnswers = hold;
        if (!hold) answers.swap(r.heldAnswers);
    }
    for (auto& a : answers) a();
}

// Puts every test setting back to its default (access granted on request, answers not held) and
// also forgets the virtual camera path and its devices.
void resetCaptureDevices() {
    CaptureDeviceRegistry& r = captureDeviceRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.testing = false;
    r.testDevices.clear();
    r.testStatus.reset();
    r.grantOnRequest = true;
    r.holdAnswers = false;
    r.virtualPath.clear();
    r.virtualDevices.clear();
}

// Sets the observer under the output's own observer lock, replacing any observer set before.
struct PhotoOutputProbe {
    static void observe(AVCapturePhotoOutput& output, std::function<void(const AVCapturePhotoSettingsPtr&)> observer) {
        std::lock_guard<std::mutex> lock(output.observerMutex_);
        output.settingsObserver_ = std::move(observer);
    }
};

void observePhotoSettingsForTesting(AVCapturePhotoOutput& output,
                                    std::function<void(const AVCapturePhotoSettingsPtr&)> observer) {
    PhotoOutputProbe::observe(output, std::move(observer));
}
