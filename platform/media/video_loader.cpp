// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the camera video module on first use and resolves its entry points.
#include "platform/media/video.h"

#include "platform/foundation/log.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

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

namespace fs = std::filesystem;

namespace {

// Each camera's frame thread may be the first to need it: the first caller
// opens the module under the lock, later ones read the published result.
std::mutex loadMutex;
std::atomic<bool> loadTried{false};
VideoEntryPoints entryPoints;
std::atomic<const VideoEntryPoints*> loaded{nullptr};
std::string testPath;
std::atomic<VideoModuleFailure> lastFailure{VideoModuleFailure::none};

// Whether the loader's reason is a lack of memory. glibc names an allocation
// that failed, or a segment it could not map; a segment fails to map for want
// of address space under a limit (ulimit -v), else for want of permission.
bool forWantOfMemory(const char* reason) {
    const std::string r = reason ? reason : "";
    if (r.find("allocate memory") != std::string::npos || r.find("out of memory") != std::string::npos) return true;
    rlimit limit{};
    return r.find("failed to map segment") != std::string::npos && ::getrlimit(RLIMIT_AS, &limit) == 0 &&
           limit.rlim_cur != RLIM_INFINITY;
}

bool insideFolder(const fs::path& file, const fs::path& folder) {
    auto f = file.begin(), d = folder.begin();
    for (; d != folder.end(); ++d, ++f) {
        if (d->empty()) continue;   // a trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return true;
}

template <class Fn>
bool resolve(void* module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(module, name));
    return fn != nullptr;
}

const VideoEntryPoints* open(const std::string& path) {
    // RTLD_LOCAL: the libraries it pulls in stay out of the program's own symbol lookups.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        NSLog("cannot load the camera video module %@: %@", path, reason ? reason : "unknown reason");
        lastFailure.store(forWantOfMemory(reason) ? VideoModuleFailure::memory : VideoModuleFailure::unusable);
        return nullptr;
    }
    VideoEntryPoints e{};
    const bool complete =
        resolve(module, "softlune_video_open_camera", e.openCamera) &&
        resolve(module, "softlune_video_open_file", e.openFile) && resolve(module, "softlune_video_read", e.read) &&
        resolve(module, "softlune_video_frames_per_second", e.framesPerSecond) &&
        resolve(module, "softlune_video_rewind", e.rewind) && resolve(module, "softlune_video_close", e.close);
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
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return SOFTLUNE_INSTALL_VIDEO;
    // A program in the build tree takes the module built beside it, never an
    // installed one; an installed program the one installed with it.
    const fs::path buildTree = SOFTLUNE_VIDEO_BUILD_TREE;
    if (!buildTree.empty() && insideFolder(exe, buildTree)) return SOFTLUNE_VIDEO_BUILD_PATH;
    return (exe.parent_path() / SOFTLUNE_VIDEO_FROM_BIN).lexically_normal().string();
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
