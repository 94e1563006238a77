// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/bundle.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#ifndef SOFTLUNE_INSTALL_BUNDLE
// The build may define both paths; these are the fallbacks.
#define SOFTLUNE_INSTALL_BUNDLE "/usr/local/share/softlune"
#endif
#ifndef SOFTLUNE_BUNDLE_FROM_BIN
#define SOFTLUNE_BUNDLE_FROM_BIN "../share/softlune"
#endif

namespace fs = std::filesystem;

namespace {

std::mutex bundleMutex;
std::unique_ptr<NSBundle> mainBundleInstance;

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// An empty string passes, so an empty type adds no extension.
bool safeComponent(std::string_view s) {
    if (s.find('/') != std::string_view::npos || s.find('\0') != std::string_view::npos) return false;
    return s != ".." && s != ".";
}

}   // namespace

std::string NSBundle::findRoot() {
    // A variable that is set but empty is ignored.
    if (const char* env = std::getenv("SOFTLUNE_BUNDLE"); env && *env) return env;
    std::error_code ec;
    // Reading /proc/self/exe is Linux-specific; when it fails only the install prefix is left.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // An installed program finds the bundle beside its own folder, wherever
        // the installation was put.
        fs::path installed = exe.parent_path() / SOFTLUNE_BUNDLE_FROM_BIN;
        // For example, /opt/app/bin/../share/softlune normalises to /opt/app/share/softlune.
        if (isRegularFile(installed / ".softlune-bundle")) return installed.lexically_normal().string();
        // The build tree marks its copy of the resources; look a few folders up.
        fs::path dir = exe.parent_path();
        // Checked: the executable's folder and up to three folders above it, stopping at the file
        // system root.
        for (int up = 0; up < 4 && !dir.empty(); ++up) {
            if (isRegularFile(dir / "resources" / ".softlune-bundle")) return (dir / "resources").string();
            if (dir == dir.parent_path()) break;
            dir = dir.parent_path();
        }
    }
    return SOFTLUNE_INSTALL_BUNDLE;
}

NSBundle& NSBundle::mainBundle() {
    std::lock_guard<std::mutex> lock(bundleMutex);
    // Built on first use under the lock, so concurrent first calls share one instance.
    if (!mainBundleInstance) mainBundleInstance.reset(new NSBundle(findRoot()));
    return *mainBundleInstance;
}

void NSBundle::reloadMainBundle() {
    std::lock_guard<std::mutex> lock(bundleMutex);
    // The existing object is kept, so references taken earlier from mainBundle stay valid and see
    // the new root.
    if (mainBundleInstance)
        mainBundleInstance->root_ = findRoot();
    else
        mainBundleInstance.reset(new NSBundle(findRoot()));
}

std::optional<std::string> NSBundle::pathForResource(std::string_view name, std::string_view type,
                                                     std::string_view folder) const {
    if (name.empty() || !safeComponent(name) || !safeComponent(type)) return std::nullopt;
    // Any ".." in folder refuses the lookup, even inside a longer name; folder may still hold "/"
    // for nested folders.
    if (folder.find("..") != std::string_view::npos) return std::nullopt;
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    fs::path base = fs::path(root_);
    if (!folder.empty()) base /= std::string(folder);
    // The unlocalised file wins; the English copy is the fallback.
    for (const fs::path& candidate : {base / file, base / "en.lproj" / file}) {
        if (isRegularFile(candidate)) return candidate.string();
    }
    return std::nullopt;
}
