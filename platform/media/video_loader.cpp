// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the camera video module on first use and resolves its entry points.
#include "platform/media/video.h"

#include "platform/foundation/log.h"
#include "platform/foundation/module_loading.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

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

// Each camera's frame thread may be the first to need it: the first caller
// opens the module under the lock, later ones read the published result.
std::mutex loadMutex;
std::atomic<bool> loadTried{false};
VideoEntryPoints entryPoints;
std::atomic<const VideoEntryPoints*> loaded{nullptr};
std::string testPath;
std::atomic<VideoModuleFailure> lastFailure{VideoModuleFailure::none};

const VideoEntryPoints* open(const std::string& path) {
    // RTLD_LOCAL: the libraries it pulls in stay out of the program's own symbol lookups.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        NSLog("cannot load the camera video module %@: %@", path, reason ? reason : "unknown reason");
        lastFailure.store(dlopenFailedForWantOfMemory(reason) ? VideoModuleFailure::memory
                                                              : VideoModuleFailure::unusable);
        return nullptr;
    }
    VideoEntryPoints e{};
    const bool complete = resolveModuleEntry(module, "softlune_video_open_camera", e.openCamera) &&
                          resolveModuleEntry(module, "softlune_video_open_file", e.openFile) &&
                          resolveModuleEntry(module, "softlune_video_read", e.read) &&
                          resolveModuleEntry(module, "softlune_video_frames_per_second", e.framesPerSecond) &&
                          resolveModuleEntry(module, "softlune_video_rewind", e.rewind) &&
                          resolveModuleEntry(module, "softlune_video_close", e.close);
    if (!complete) {
        const char* reason = dlerror();
        NSLog("cannot load the camera video module %@: %@", path, reason ? reason : "an entry point is missing");
        dlclose(module);
        lastFailure.store(VideoModuleFailure::unusable);
        return nullptr;
    }
    // The module stays mapped for the process: a frame read may outlive the
    // capture it came from.
    entryPoints = e;
    return &entryPoints;
}

}   // namespace

std::string videoModulePath() {
    return modulePathForThisProgram(SOFTLUNE_VIDEO_BUILD_TREE, SOFTLUNE_VIDEO_BUILD_PATH, SOFTLUNE_VIDEO_FROM_BIN,
                                    SOFTLUNE_INSTALL_VIDEO);
}

const VideoEntryPoints* videoModule() {
    if (loadTried.load(std::memory_order_acquire)) return loaded.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> lock(loadMutex);
    if (!loadTried.load(std::memory_order_relaxed)) {
        const VideoEntryPoints* opened = open(testPath.empty() ? videoModulePath() : testPath);
        loaded.store(opened, std::memory_order_release);
        // Memory may be had later; a missing or broken module stays so.
        if (opened || lastFailure.load() != VideoModuleFailure::memory)
            loadTried.store(true, std::memory_order_release);
        if (opened) lastFailure.store(VideoModuleFailure::none);
    }
    return loaded.load(std::memory_order_acquire);
}

VideoModuleFailure videoModuleFailure() { return lastFailure.load(); }

void overrideVideoModulePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(loadMutex);
    testPath = path;
    loaded.store(nullptr, std::memory_order_release);
    loadTried.store(false, std::memory_order_release);
}
