// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's V4L2 webcams (/dev/video*), read through OpenCV's videoio in the
// camera video module (platform/media/video.h), which only opening one loads.
// A desktop camera faces its user, so each is a front wide-angle camera; it
// has no depth, so it never delivers a portrait matte. A webcam that another
// program holds, or that is unplugged, is busy until its node is there and
// free again (the session looks every tenth of a second).
#pragma once

#include "platform/media/capture_device.h"

#include <vector>

// The video-capture nodes of the machine, in their number order.
std::vector<AVCaptureDevicePtr> findWebcams();
// Refused when a capture node exists that this user may not open.
AVAuthorizationStatus webcamAuthorizationStatus();
