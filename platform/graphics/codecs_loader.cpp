// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the codec module on first use and resolves its entry points.
#include "platform/graphics/codecs.h"

#include "platform/foundation/log.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#ifndef SOFTLUNE_CODECS_BUILD_TREE
#define SOFTLUNE_CODECS_BUILD_TREE ""
#endif
#ifndef SOFTLUNE_CODECS_BUILD_PATH
#define SOFTLUNE_CODECS_BUILD_PATH ""
#endif
#ifndef SOFTLUNE_CODECS_FROM_BIN
#define SOFTLUNE_CODECS_FROM_BIN "../lib/softlune/libsoftlune_codecs.so"
#endif
#ifndef SOFTLUNE_INSTALL_CODECS
#define SOFTLUNE_INSTALL_CODECS "/usr/local/lib/softlune/libsoftlune_codecs.so"
#endif

namespace fs = std::filesystem;

namespace {

// Decoding runs on several threads side by side: the first caller opens the
// module under the lock, later ones read the published result.
std::mutex loadMutex;
std::atomic<bool> loadTried{false};
CodecEntryPoints entryPoints;
std::atomic<const CodecEntryPoints*> loaded{nullptr};
std::string testPath;
std::atomic<CodecModuleFailure> lastFailure{CodecModuleFailure::none};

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

const CodecEntryPoints* open(const std::string& path) {
    // RTLD_LOCAL: the libraries it pulls in stay out of the program's own symbol lookups.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        NSLog("cannot load the image codec module %@: %@", path, reason ? reason : "unknown reason");
        lastFailure.store(forWantOfMemory(reason) ? CodecModuleFailure::memory : CodecModuleFailure::unusable);
        return nullptr;
    }
    CodecEntryPoints e{};
    const bool complete = resolve(module, "softlune_codecs_decode", e.decode) &&
                          resolve(module, "softlune_codecs_read_file", e.readFile) &&
                          resolve(module, "softlune_codecs_decode_damaged_webp", e.decodeDamagedWebp) &&
                          resolve(module, "softlune_codecs_encode", e.encode) &&
                          resolve(module, "softlune_codecs_heif_open", e.heifOpen) &&
                          resolve(module, "softlune_codecs_heif_close", e.heifClose) &&
                          resolve(module, "softlune_codecs_heif_sizes", e.heifSizes) &&
                          resolve(module, "softlune_codecs_heif_decode", e.heifDecode);
    if (!complete) {
        const char* reason = dlerror();
        NSLog("cannot load the image codec module %@: %@", path, reason ? reason : "an entry point is missing");
        dlclose(module);
        lastFailure.store(CodecModuleFailure::unusable);
        return nullptr;
    }
    // The module stays mapped for the process: decoded matrices and planes
    // may outlive any one call into it.
    entryPoints = e;
    return &entryPoints;
}

}   // namespace

std::string codecModulePath() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return SOFTLUNE_INSTALL_CODECS;
    // A program in the build tree takes the module built beside it, never an
    // installed one; an installed program the one installed with it.
    const fs::path buildTree = SOFTLUNE_CODECS_BUILD_TREE;
    if (!buildTree.empty() && insideFolder(exe, buildTree)) return SOFTLUNE_CODECS_BUILD_PATH;
    return (exe.parent_path() / SOFTLUNE_CODECS_FROM_BIN).lexically_normal().string();
}

const CodecEntryPoints* codecModule() {
    if (loadTried.load(std::memory_order_acquire)) return loaded.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> lock(loadMutex);
    if (!loadTried.load(std::memory_order_relaxed)) {
        const CodecEntryPoints* opened = open(testPath.empty() ? codecModulePath() : testPath);
        loaded.store(opened, std::memory_order_release);
        // Memory may be had later; a missing or broken module stays so.
        if (opened || lastFailure.load() != CodecModuleFailure::memory)
            loadTried.store(true, std::memory_order_release);
        if (opened) lastFailure.store(CodecModuleFailure::none);
    }
    return loaded.load(std::memory_order_acquire);
}

CodecModuleFailure codecModuleFailure() { return lastFailure.load(); }

void overrideCodecModulePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(loadMutex);
    testPath = path;
    loaded.store(nullptr, std::memory_order_release);
    loadTried.store(false, std::memory_order_release);
}
