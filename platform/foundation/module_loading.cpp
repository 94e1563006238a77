// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/module_loading.h"

#include <sys/resource.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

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
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return installed;
    if (!buildTree.empty() && insideFolder(exe, buildTree)) return buildPath;
    return (exe.parent_path() / fromBin).lexically_normal().string();
}

bool dlopenFailedForWantOfMemory(const char* reason) {
    const std::string r = reason ? reason : "";
    if (r.find("allocate memory") != std::string::npos || r.find("out of memory") != std::string::npos) return true;
    rlimit limit{};
    return r.find("failed to map segment") != std::string::npos && ::getrlimit(RLIMIT_AS, &limit) == 0 &&
           limit.rlim_cur != RLIM_INFINITY;
}
