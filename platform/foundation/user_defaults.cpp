// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/user_defaults.h"

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/file_read.h"
#include "platform/foundation/log.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "defaults.json";

std::mutex standardMutex;
std::unique_ptr<NSUserDefaults> standardInstance;

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
    return {};
}

std::string pathIn(const std::string& folder) { return folder.empty() ? std::string() : folder + "/" + kFileName; }

NSInteger saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    if (d <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    return static_cast<NSInteger>(d);
}

NSInteger integerOf(const JSONValue& v) {
    switch (v.type()) {
    case JSONValue::value_t::boolean: return v.get<bool>() ? 1 : 0;
    case JSONValue::value_t::number_integer: return static_cast<NSInteger>(v.get<int64_t>());
    case JSONValue::value_t::number_unsigned: {
        uint64_t u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<NSInteger>(u);
    }
    case JSONValue::value_t::number_float: return saturate(v.get<double>());
    case JSONValue::value_t::string: return leadingInteger(v.get_ref<const std::string&>());
    default: return 0;
    }
}

// The defaults hold a few values; a file far beyond that is kept aside
// rather than parsed at launch.
constexpr size_t kLargestDefaultsFile = size_t{64} << 20;

// A file that cannot be read as defaults goes aside under a free name, so
// nothing the user had is lost and the next write starts a fresh file.
std::optional<std::string> moveAside(const std::string& path) {
    for (int n = 1; n <= 9; ++n) {
        std::string aside = path + ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        // A file system without RENAME_NOREPLACE: checked first instead.
        struct stat st {};
        if (errno == EINVAL && ::lstat(aside.c_str(), &st) != 0 && errno == ENOENT &&
            std::rename(path.c_str(), aside.c_str()) == 0)
            return aside;
        return std::nullopt;
    }
    return std::nullopt;
}

// The defaults stay the user's own: a new file is readable by no one else. A
// linked defaults file (dotfile managers) is written through to its target.
bool writeAtomically(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    return writeFileAtomically(path, text, nullptr, 0600, AtomicWriteLinks::WriteThrough);
}

}   // namespace

std::optional<JSONValue> userDefaultsFromData(std::string_view bytes) {
    std::optional<JSONValue> v = JSONObjectWithData(bytes);
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

std::string userDefaultsFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/softlune";
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config/softlune";
}

NSUserDefaults::NSUserDefaults(std::string filePath) : path_(std::move(filePath)) {}

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
    std::lock_guard<std::mutex> lock(standardMutex);
    if (!standardInstance) standardInstance = std::make_unique<NSUserDefaults>(pathIn(userDefaultsFolder()));
    return *standardInstance;
}

void NSUserDefaults::resetStandardUserDefaults(const std::string& folder) {
    std::lock_guard<std::mutex> lock(standardMutex);
    standardInstance = std::make_unique<NSUserDefaults>(pathIn(folder.empty() ? userDefaultsFolder() : folder));
}

void NSUserDefaults::loadIfNeeded() {
    if (loaded_) return;
    loaded_ = true;
    if (path_.empty()) {
        NSLog("user defaults: no home folder, values are kept for this run only");
        return;
    }
    FileReadFailure why = FileReadFailure::None;
    std::optional<std::string> text = readRegularFile(path_, kLargestDefaultsFile, &why);
    if (why == FileReadFailure::Missing) return;
    // A read that failed for a reason of the moment (permissions, an I/O
    // error) may succeed next time: the file stays and is not written over.
    const char* unusable = nullptr;
    if (why == FileReadFailure::Unreadable) {
        keepFile_ = true;
        NSLog("user defaults: cannot read %@, values are kept for this run only", path_);
        return;
    }
    if (why == FileReadFailure::NotAPlainFile)
        unusable = "is not a plain file";
    else if (why == FileReadFailure::TooLarge)
        unusable = "is too large";
    else if (!jsonNestsWithin(*text, kDeepestJSONNesting))
        unusable = "is nested too deep";
    else {
        try {
            if (std::optional<JSONValue> v = userDefaultsFromData(*text)) {
                values_ = std::move(*v);
                return;
            }
            unusable = "is not a JSON object";
        } catch (const std::bad_alloc&) {
            keepFile_ = true;
            NSLog("user defaults: not enough memory to read %@, values are kept for this run only", path_);
            return;
        }
    }
    if (std::optional<std::string> aside = moveAside(path_)) {
        NSLog("user defaults: %@ %@, moved aside to %@, starting empty", path_, unusable, *aside);
        return;
    }
    keepFile_ = true;
    NSLog("user defaults: %@ %@ and cannot be moved aside, values are kept for this run only", path_, unusable);
}

NSInteger NSUserDefaults::integerForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadIfNeeded();
    auto it = values_.find(key);
    return it == values_.end() ? 0 : integerOf(*it);
}

void NSUserDefaults::setInteger(NSInteger value, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadIfNeeded();
    values_[key] = static_cast<int64_t>(value);
    dirty_ = true;
}

std::optional<JSONValue> NSUserDefaults::objectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadIfNeeded();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

void NSUserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadIfNeeded();
    if (values_.erase(key) > 0) dirty_ = true;
}

bool NSUserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadIfNeeded();
    if (!dirty_ || path_.empty()) return true;
    if (keepFile_) return false;   // logged when it was read
    // The values came from valid UTF-8 or from our own setters; replacing bad
    // bytes only guards the writer. The parser's depth limit and the flat
    // setters bound the dump's recursion.
    std::string text = values_.dump(2, ' ', false, JSONValue::error_handler_t::replace) + "\n";
    if (!writeAtomically(path_, text)) {
        NSLog("user defaults: cannot write %@", path_);
        return false;
    }
    dirty_ = false;
    return true;
}
