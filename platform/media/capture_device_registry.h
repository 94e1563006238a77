// SPDX-License-Identifier: GPL-3.0-or-later
// The capture devices' process-wide record: the cameras found so far, and the
// stand-ins a test puts in place of the machine's cameras and of the user's
// answer to a question for access (platform/testing/camera_stand_ins.h).
#pragma once

#include "platform/media/capture_device.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct CaptureDeviceRegistry {
    std::mutex mutex;
    // While testing, devices() answers testDevices (none: a machine without camera).
    bool testing = false;
    std::vector<AVCaptureDevicePtr> testDevices;
    // The access status, and the answer a request for access gets.
    std::optional<AVAuthorizationStatus> testStatus;
    bool grantOnRequest = true;
    // While set, questions for access wait here for their answer.
    bool holdAnswers = false;
    std::vector<std::function<void()>> heldAnswers;
    // Devices found before, so a camera keeps its object between look-ups.
    std::map<std::string, AVCaptureDevicePtr> known;
    std::string virtualPath;
    std::vector<AVCaptureDevicePtr> virtualDevices;
};

CaptureDeviceRegistry& captureDeviceRegistry();
