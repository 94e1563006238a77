// SPDX-License-Identifier: GPL-3.0-or-later
// The number of camera positions a discovery session's cameras cover: 2 with
// a back and a front camera.
#pragma once

#include "platform/media/capture_device.h"

#include <cstddef>

size_t uniqueDevicePositionsCount(const AVCaptureDeviceDiscoverySession& discoverySession);
