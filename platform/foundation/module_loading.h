// SPDX-License-Identifier: GPL-3.0-or-later
// What the modules the programs open on first use (the image codec module,
// the camera video module) share: where a program finds one, opening it once
// for the process, and whether one that could not be opened wanted memory or
// is missing or broken.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// The module's path for this program: a program in buildTree takes
// buildPath, never an installed one; any other the module at fromBin from
// its own folder, as installed beside it; installed when the program's own
// path cannot be read.
std::string modulePathForThisProgram(const std::string& buildTree, const std::string& buildPath,
                                     const std::string& fromBin, const std::string& installed);

// Whether dlopen's reason is a lack of memory: glibc names an allocation that
// failed, or a segment it could not map, which under an address-space limit
// (ulimit -v) is for want of address space, else for want of permission.
bool dlopenFailedForWantOfMemory(const char* reason);

template <class Fn>
bool resolveModuleEntry(void* module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(module, name));
    return fn != nullptr;
}

// Why a module could not be had: it could not be mapped for want of memory
// (the next call tries again), or it is missing or broken.
enum class ModuleFailure { none, memory, unusable };

// Opens the module at path (what names it in the log) and hands it to
// resolve, which takes its entry points. False, logged with the loader's
// reason and with failure set, when it cannot be opened or resolve finds an
// entry point missing. A resolved module stays mapped for the process: what
// it made may outlive any one call into it.
bool openModule(const char* what, const std::string& path, const std::function<bool(void*)>& resolve,
                ModuleFailure& failure);

// A module's entry points, the module opened on the first call. Several
// threads may be first at once: one opens it under the lock, the others read
// the published result. Failure is the caller's own enum of none, memory
// and unusable: the modules build from the caller's header, which cannot
// include the foundation's.
template <class Entries, class Failure>
class ModuleOnFirstUse {
public:
    using Resolve = bool (*)(void* module, Entries& entries);
    constexpr ModuleOnFirstUse(const char* what, std::string (*defaultPath)(), Resolve resolve)
        : what_(what), defaultPath_(defaultPath), resolve_(resolve) {}

    const Entries* get() {
        if (tried_.load(std::memory_order_acquire)) return loaded_.load(std::memory_order_acquire);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!tried_.load(std::memory_order_relaxed)) {
            Entries e{};
            ModuleFailure failure = ModuleFailure::none;
            const bool opened = openModule(
                what_, testPath_.empty() ? defaultPath_() : testPath_,
                [&](void* module) { return resolve_(module, e); }, failure);
            if (opened) entries_ = e;
            loaded_.store(opened ? &entries_ : nullptr, std::memory_order_release);
            failure_.store(failure == ModuleFailure::memory     ? Failure::memory
                           : failure == ModuleFailure::unusable ? Failure::unusable
                                                                : Failure::none);
            // Memory may be had later; a missing or broken module stays so.
            if (failure != ModuleFailure::memory) tried_.store(true, std::memory_order_release);
        }
        return loaded_.load(std::memory_order_acquire);
    }

    Failure failure() const { return failure_.load(); }

    // The next call opens the module at path instead (empty: where it belongs).
    void overridePath(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        testPath_ = path;
        loaded_.store(nullptr, std::memory_order_release);
        tried_.store(false, std::memory_order_release);
    }

private:
    const char* what_;
    std::string (*defaultPath_)();
    Resolve resolve_;
    std::mutex mutex_;
    std::atomic<bool> tried_{false};
    Entries entries_{};
    std::atomic<const Entries*> loaded_{nullptr};
    std::string testPath_;
    std::atomic<Failure> failure_{Failure::none};
};
