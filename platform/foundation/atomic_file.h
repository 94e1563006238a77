// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file writes that never leave a half-written target: the bytes go to a
// temporary file in the target's folder, are flushed to disk and renamed over
// the target. On any failure the temporary file is removed and the target is
// left as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Writes bytes to path atomically. On failure returns false and, when error is
// given, sets it to a short reason ("No space left on device"). A new file gets
// newFileMode through the umask; a replaced one keeps its permissions.
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                         unsigned newFileMode = 0666);

// Tests set a hook that is asked before every write step ("open", "write",
// "sync", "rename"); returning an errno value makes that step fail with it.
// An empty hook (the default) fails nothing.
void setAtomicWriteFailureHook(std::function<int(const char* step)> hook);
