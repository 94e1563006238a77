// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/capture_discovery_utilities.h"

#include <algorithm>
#include <vector>

// A linear search keeps the first camera at each position. Two back cameras and one front camera
// give 2; no devices give 0.
size_t uniqueDevicePositionsCount(const AVCaptureDeviceDiscoverySession& discoverySession) {
    std::vector<AVCaptureDevicePosition> positions;
    for (const AVCaptureDevicePtr& device : discoverySession.devices())
        if (std::find(positions.begin(), positions.end(), device->position()) == positions.end())
            positions.push_back(device->position());
    return positions.size();
}
