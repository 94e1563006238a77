// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads of outside data that cannot hang or swallow the memory: the
// file is opened without blocking (a FIFO or device would wait for a writer),
// must be a plain file, and is refused above a size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

enum class FileReadFailure { None, Missing, NotAPlainFile, TooLarge, Unreadable };

// Returns the bytes, or nothing with the reason in why (when given).
std::optional<std::string> readRegularFile(const std::string& path, size_t largestBytes,
                                           FileReadFailure* why = nullptr);

// Opens a plain file for reading without blocking; -1 (errno set, ENODEV for
// a FIFO or device) otherwise. The caller closes it.
int openRegularFile(const std::string& path);
