// SPDX-License-Identifier: GPL-3.0-or-later
// The user defaults: a few values kept across launches in a JSON object file,
// "defaults.json" in $XDG_CONFIG_HOME/softlune/ (else ~/.config/softlune/).
// Read at first use; written by synchronize, atomically (a temporary file in
// the same folder renamed over the old one; through a symbolic link to its
// target). A file that is not a JSON object (or nested too deep, or not a plain
// file, or over 64 MB) is moved aside to "defaults.json.unreadable" and gives
// empty defaults; one that cannot be read now (permissions, I/O) is left as it
// is and never written over. Either way one log line says so.
#pragma once

#include "platform/foundation/json.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

using NSInteger = long;

class NSUserDefaults {
public:
    static NSUserDefaults& standardUserDefaults();
    // Tests: the standard defaults forget what they hold and read from
    // "<folder>/defaults.json" from now on; an empty folder restores the usual place.
    static void resetStandardUserDefaults(const std::string& folder = {});

    // The value's integer as the platform reads it: numbers truncated toward
    // zero, true 1, a text by its leading whole number; 0 when absent or of
    // another kind.
    NSInteger integerForKey(const std::string& key);
    void setInteger(NSInteger value, const std::string& key);   // setInteger:forKey:
    std::optional<JSONValue> objectForKey(const std::string& key);
    void removeObjectForKey(const std::string& key);
    // Writes the values when they changed; false (and a log line) when the file
    // could not be written.
    bool synchronize();

    explicit NSUserDefaults(std::string filePath);
    const std::string& filePath() const { return path_; }

private:
    void loadIfNeeded();
    std::string path_;
    std::mutex mutex_;
    bool loaded_ = false;
    bool dirty_ = false;
    bool keepFile_ = false;   // the file could not be read and stays untouched
    JSONValue values_ = JSONValue::object();
};

// The values of a defaults file's contents: a JSON object, else nothing.
std::optional<JSONValue> userDefaultsFromData(std::string_view bytes);
// The folder the defaults live in: $XDG_CONFIG_HOME/softlune when that is an
// absolute path, else ~/.config/softlune; empty when neither is known.
std::string userDefaultsFolder();
