// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/module_loading.h"

#include "platform/foundation/log.h"

#include <sys/resource.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A component-wise prefix test: each non-empty component of folder must equal the file's component
// at the same place, so "/a/b/" contains "/a/b/c" but not "/a/bc".
bool insideFolder(const fs::path& file, const fs::path& folder) {
    auto f = file.begin(), d = folder.begin();
    for (; d != folder.end(); ++d, ++f) {
        if (d->empty()) continue;   // a trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return true;
}

}   // namespace

std::string modulePathForThisProgram(const std::string& buildTree, const std::string& buildPath,
                                     const std::string& fromBin, const std::string& installed) {
    std::error_code ec;
    // On Linux this link names the running program's file; when it cannot be read, the installed
    // path is used.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return installed;
    if (!buildTree.empty() && insideFolder(exe, buildTree)) return buildPath;
    // For example a program at /opt/x/bin/prog with fromBin "../lib/m.so" gives /opt/x/lib/m.so.
    return (exe.parent_path() / fromBin).lexically_normal().string();
}

bool dlopenFailedForWantOfMemory(const char* reason) {
    // A null reason reads as empty and so counts as no lack of memory.
    const std::string r = reason ? reason : "";
    if (r.find("allocate memory") != std::string::npos || r.find("out of memory") != std::string::npos) return true;
    rlimit limit{};
    // A segment that could not be mapped counts as memory only while a finite address-space limit
    // is in force.
    return r.find("failed to map segment") != std::string::npos && ::getrlimit(RLIMIT_AS, &limit) == 0 &&
           limit.rlim_cur != RLIM_INFINITY;
}

bool openModule(const char* what, const std::string& path, const std::function<bool(void*)>& resolve,
                ModuleFailure& failure) {
    // RTLD_LOCAL: the libraries it pulls in stay out of the program's own symbol lookups.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        NSLog("cannot load the %@ %@: %@", what, path, reason ? reason : "unknown reason");
        failure = dlopenFailedForWantOfMemory(reason) ? ModuleFailure::memory : ModuleFailure::unusable;
        return false;
    }
    // The handle is closed when an entry point is missing, so a half-resolved module does not stay
    // mapped.
    if (!resolve(module)) {
        const char* reason = dlerror();
        NSLog("cannot load the %@ %@: %@", what, path, reason ? reason : "an entry point is missing");
        dlclose(module);
        failure = ModuleFailure::unusable;
        return false;
    }
    failure = ModuleFailure::none;
    return true;
}
