// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the codec module on first use and resolves its entry points.
#include "platform/graphics/codecs.h"

#include "platform/foundation/log.h"
#include "platform/foundation/module_loading.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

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

namespace {

// Decoding runs on several threads side by side: the first caller opens the
// module under the lock, later ones read the published result.
std::mutex loadMutex;
std::atomic<bool> loadTried{false};
CodecEntryPoints entryPoints;
std::atomic<const CodecEntryPoints*> loaded{nullptr};
std::string testPath;
std::atomic<CodecModuleFailure> lastFailure{CodecModuleFailure::none};

const CodecEntryPoints* open(const std::string& path) {
    // RTLD_LOCAL: the libraries it pulls in stay out of the program's own symbol lookups.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        NSLog("cannot load the image codec module %@: %@", path, reason ? reason : "unknown reason");
        lastFailure.store(dlopenFailedForWantOfMemory(reason) ? CodecModuleFailure::memory
                                                              : CodecModuleFailure::unusable);
        return nullptr;
    }
    CodecEntryPoints e{};
    const bool complete = resolveModuleEntry(module, "softlune_codecs_decode", e.decode) &&
                          resolveModuleEntry(module, "softlune_codecs_read_file", e.readFile) &&
                          resolveModuleEntry(module, "softlune_codecs_decode_damaged_webp", e.decodeDamagedWebp) &&
                          resolveModuleEntry(module, "softlune_codecs_encode", e.encode) &&
                          resolveModuleEntry(module, "softlune_codecs_heif_open", e.heifOpen) &&
                          resolveModuleEntry(module, "softlune_codecs_heif_close", e.heifClose) &&
                          resolveModuleEntry(module, "softlune_codecs_heif_sizes", e.heifSizes) &&
                          resolveModuleEntry(module, "softlune_codecs_heif_decode", e.heifDecode);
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
    return modulePathForThisProgram(SOFTLUNE_CODECS_BUILD_TREE, SOFTLUNE_CODECS_BUILD_PATH, SOFTLUNE_CODECS_FROM_BIN,
                                    SOFTLUNE_INSTALL_CODECS);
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
