// SPDX-License-Identifier: GPL-3.0-or-later
// Folders and files: listing everything below a folder and removing items.
// Links are never followed: a link is listed and removed as itself.
#pragma once

#include "platform/foundation/error.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Walks a folder: each entry, and for a folder (not a link to one) then the
// entries below it, as paths relative to the folder walked. Folders that
// cannot be read are listed but not entered.
class NSDirectoryEnumerator {
public:
    NSDirectoryEnumerator(std::filesystem::path root, std::filesystem::recursive_directory_iterator it)
        : it_(std::move(it)), root_(std::move(root)) {}
    // The next relative path; none at the end.
    std::optional<std::string> nextObject();
    // The entry just returned is not entered (it was removed, for one).
    void skipDescendants();

private:
    std::filesystem::recursive_directory_iterator it_;
    std::filesystem::path root_;
    bool started_ = false;
};

class NSFileManager {
public:
    static NSFileManager& defaultManager();

    // None when the path is no folder that can be read.
    std::unique_ptr<NSDirectoryEnumerator> enumeratorAtPath(const std::string& path) const;
    // Removes a file, a link or a folder with everything in it. False, with
    // the error filled in when one is given, when the item is not there or
    // something in it could not be removed.
    bool removeItemAtPath(const std::string& path, NSError* error) const;
};
