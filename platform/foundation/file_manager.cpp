// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/file_manager.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Does nothing when error is null; otherwise it sets the POSIX domain, the code's number and
// message, and the path concerned, whatever category the code came from.
void fillError(NSError* error, const std::error_code& ec, const std::string& path) {
    if (!error) return;
    error->domain = NSPOSIXErrorDomain;
    error->code = ec.value();
    error->localizedDescription = ec.message();
    error->filePath = path;
}

}   // namespace

// The iterator already stands on the first entry, so the first call returns it without stepping,
// and later calls step first. An error while stepping, or the end, parks the iterator at end, so
// every later call returns none. With root "/a", the entry "/a/b/c" comes back as "b/c".
std::optional<std::string> NSDirectoryEnumerator::nextObject() {
    std::error_code ec;
    if (started_ && it_ != fs::recursive_directory_iterator()) it_.increment(ec);
    started_ = true;
    if (ec || it_ == fs::recursive_directory_iterator()) {
        it_ = fs::recursive_directory_iterator();
        return std::nullopt;
    }
    return it_->path().lexically_relative(root_).string();
}

// Acts only once an entry has been returned and the walk is not over; the next step then does not
// descend into that entry.
void NSDirectoryEnumerator::skipDescendants() {
    if (started_ && it_ != fs::recursive_directory_iterator()) it_.disable_recursion_pending();
}

NSFileManager& NSFileManager::defaultManager() {
    static NSFileManager manager;
    return manager;
}

// Null for an empty path, for anything that is no folder, or when the iterator cannot be opened.
std::unique_ptr<NSDirectoryEnumerator> NSFileManager::enumeratorAtPath(const std::string& path) const {
    std::error_code ec;
    if (path.empty() || !fs::is_directory(path, ec)) return nullptr;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    if (ec) return nullptr;
    return std::make_unique<NSDirectoryEnumerator>(fs::path(path), std::move(it));
}

bool NSFileManager::removeItemAtPath(const std::string& path, NSError* error) const {
    std::error_code ec;
    // symlink_status looks at a link itself, so a dangling link counts as present and is removed.
    // A missing item is reported as no such file or directory.
    fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) {
        fillError(error, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory), path);
        return false;
    }
    // remove_all takes a link itself, never what it points to.
    fs::remove_all(path, ec);
    if (ec) {
        fillError(error, ec, path);
        return false;
    }
    return true;
}
