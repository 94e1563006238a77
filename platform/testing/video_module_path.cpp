// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/video_module_path.h"

#include "platform/media/video.h"

// Passes the path on to the camera video module's override.
void useVideoModuleAtForTesting(const std::string& path) { overrideVideoModulePath(path); }
