// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for the machine's cameras and the user's answers, for tests: the
// cameras AVCaptureDevice::devices() answers (an empty list is a machine
// without camera), the access status and the answer a request for access
// gets. While held, questions for access wait for their answer, as the user
// has not tapped yet; letting go answers them. resetCaptureDevices goes back
// to the machine's cameras.
#pragma once

#include "platform/media/capture_device.h"
#include "platform/media/capture_photo_output.h"

#include <functional>
#include <vector>

void setCaptureDevicesForTesting(std::vector<AVCaptureDevicePtr> devices);
void setCaptureAuthorizationForTesting(AVAuthorizationStatus status, bool grantOnRequest);
void holdCaptureAccessAnswersForTesting(bool hold);
void resetCaptureDevices();

// Sees the settings of each photo request of the output as it is made.
void observePhotoSettingsForTesting(AVCapturePhotoOutput& output,
                                    std::function<void(const AVCapturePhotoSettingsPtr&)> observer);
