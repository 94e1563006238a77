// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual camera: a back and a front camera that play a photo or a video
// file, chosen by the environment setting SOFTLUNE_VIRTUAL_CAMERA=<file> in
// place of the machine's webcams. A HEIC photo with a portrait matte makes a
// dual camera at the back and a TrueDepth camera at the front that deliver
// that matte with each photo; any other file makes two wide-angle cameras.
// A HEIC or plain PNG photo is decoded in the process; a video (or any
// other picture FFmpeg reads) goes through the camera video module
// (platform/media/video.h), and makes no cameras when it cannot be loaded.
// The file is opened once, without waiting (a FIFO or a device is refused,
// never read), and read from that descriptor. A file that cannot be read
// makes no cameras, with a log line that names it and says why.
#pragma once

#include "platform/media/capture_device.h"

#include <string>
#include <vector>

inline constexpr const char* kVirtualCameraVariable = "SOFTLUNE_VIRTUAL_CAMERA";

std::vector<AVCaptureDevicePtr> makeVirtualCameraDevices(const std::string& path);

// Another program takes the virtual cameras (true) or lets them go (false),
// as a webcam is taken by another program: a running session is interrupted
// (video device in use by another client) and resumes once they are free.
void setVirtualCameraInUseElsewhere(bool inUse);
bool isVirtualCameraInUseElsewhere();
