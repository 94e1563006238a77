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

// The whole file into a string; false when it is missing (missing set) or
// cannot be read as a plain file (a FIFO is refused without waiting on it).
bool readFile(const std::string& path, std::string& out, bool& missing) {
    FileReadFailure why = FileReadFailure::None;
    std::optional<std::string> text = readRegularFile(path, size_t{16} << 20, &why);
    missing = why == FileReadFailure::Missing;
    if (!text) return false;
    out = std::move(*text);
    return true;
}

// The defaults stay the user's own: a new file is readable by no one else.
bool writeAtomically(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    return writeFileAtomically(path, text, nullptr, 0600);
}

}  // namespace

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
    std::string text;
    bool missing = false;
    if (!readFile(path_, text, missing)) {
        if (!missing) NSLog("user defaults: cannot read %@, starting empty", path_);
        return;
    }
    if (std::optional<JSONValue> v = userDefaultsFromData(text)) values_ = std::move(*v);
    else NSLog("user defaults: %@ is not a JSON object, starting empty", path_);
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
    // The values came from valid UTF-8 or from our own setters; replacing bad
    // bytes only guards the writer.
    std::string text = values_.dump(2, ' ', false, JSONValue::error_handler_t::replace) + "\n";
    if (!writeAtomically(path_, text)) {
        NSLog("user defaults: cannot write %@", path_);
        return false;
    }
    dirty_ = false;
    return true;
}
