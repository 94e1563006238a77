// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the camera video module on first use and resolves its entry points.
#include "platform/media/video.h"

#include "platform/foundation/module_loading.h"

#ifndef SOFTLUNE_VIDEO_BUILD_TREE
#define SOFTLUNE_VIDEO_BUILD_TREE ""
#endif
#ifndef SOFTLUNE_VIDEO_BUILD_PATH
#define SOFTLUNE_VIDEO_BUILD_PATH ""
#endif
#ifndef SOFTLUNE_VIDEO_FROM_BIN
#define SOFTLUNE_VIDEO_FROM_BIN "../lib/softlune/libsoftlune_video.so"
#endif
#ifndef SOFTLUNE_INSTALL_VIDEO
#define SOFTLUNE_INSTALL_VIDEO "/usr/local/lib/softlune/libsoftlune_video.so"
#endif

namespace {

bool resolve(void* module, VideoEntryPoints& e) {
    return resolveModuleEntry(module, "softlune_video_open_camera", e.openCamera) &&
           resolveModuleEntry(module, "softlune_video_open_file", e.openFile) &&
           resolveModuleEntry(module, "softlune_video_read", e.read) &&
           resolveModuleEntry(module, "softlune_video_frames_per_second", e.framesPerSecond) &&
           resolveModuleEntry(module, "softlune_video_rewind", e.rewind) &&
           resolveModuleEntry(module, "softlune_video_close", e.close);
}

// Each camera's frame thread may be the first to need it.
// Made on the first call, so that no other file's start-up finds it unmade.
ModuleOnFirstUse<VideoEntryPoints, VideoModuleFailure>& module() {
    static ModuleOnFirstUse<VideoEntryPoints, VideoModuleFailure> loader{"camera video module", videoModulePath,
                                                                         resolve};
    return loader;
}

}   // namespace

std::string videoModulePath() {
    return modulePathForThisProgram(SOFTLUNE_VIDEO_BUILD_TREE, SOFTLUNE_VIDEO_BUILD_PATH, SOFTLUNE_VIDEO_FROM_BIN,
                                    SOFTLUNE_INSTALL_VIDEO);
}

const VideoEntryPoints* videoModule() { return module().get(); }

VideoModuleFailure videoModuleFailure() { return module().failure(); }

void overrideVideoModulePath(const std::string& path) { module().overridePath(path); }
