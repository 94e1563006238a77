// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file writes that never leave a half-written target: the bytes go to a
// temporary file in the target's folder, are flushed to disk and renamed over
// the target. On any failure the temporary file is removed and the target is
// left as it was; with removeTemporaryFilesOnSignals, so does SIGINT, SIGTERM or
// SIGHUP, and a write past the file-size limit (ulimit -f).
#pragma once

#include <functional>
#include <string>
#include <string_view>

// What a target that is a symbolic link becomes: replaced by the new file
// (the link goes), or written through to the file it names (a defaults file
// kept in a dotfile folder and linked into place stays linked).
enum class AtomicWriteLinks { Replace, WriteThrough };

// Writes bytes to path atomically. On failure returns false and, when error is
// given, sets it to a short reason ("No space left on device"). A new file gets
// newFileMode through the umask; a replaced one keeps its permissions. The
// temporary name (".<name>.XXXXXX") is shortened to fit the folder's longest
// name, so every name the target may have can be written.
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                         unsigned newFileMode = 0666, AtomicWriteLinks links = AtomicWriteLinks::Replace);

// The file a write through path lands on when links are written through: the
// end of its chain of symbolic links (the last name when that does not exist
// yet). False with an errno value in code (ELOOP for a loop).
bool followSymbolicLinks(std::string& path, int& code);

// Installs SIGINT, SIGTERM and SIGHUP handlers that remove the temporary files
// of the writes in progress, then end the process by the same signal (its exit
// status stays the signal's), and ignores SIGXFSZ, so a write past the
// file-size limit fails with EFBIG ("File too large") as a full disk fails
// instead of ending the process. A signal the process was started ignoring
// stays ignored. Call once from main, before other threads start.
void removeTemporaryFilesOnSignals();

// Tests set a hook that is asked before every write step ("open", "write",
// "sync", "rename"); returning an errno value makes that step fail with it.
// An empty hook (the default) fails nothing.
void setAtomicWriteFailureHook(std::function<int(const char* step)> hook);
