// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads of outside data that cannot hang or swallow the memory: the
// file is opened without blocking (a FIFO or device would wait for a writer),
// must be a plain file, and is refused above a size.
#pragma once

#include <cstddef>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

enum class FileReadFailure { None, Missing, NotAPlainFile, TooLarge, Unreadable };

// Returns the bytes, or nothing with the reason in why (when given).
std::optional<std::string> readRegularFile(const std::string& path, size_t largestBytes,
                                           FileReadFailure* why = nullptr);

// The bytes of a plain file, opened once and read from that descriptor: as
// many as it held when it was opened (a file that grows meanwhile is read as
// it was, one cut meanwhile as far as it goes), with room for spare more
// bytes in the vector so the caller can append without a copy.
std::optional<std::vector<uint8_t>> readRegularFileBytes(const std::string& path, size_t largestBytes, size_t spare,
                                                         FileReadFailure* why = nullptr);

// The same from a descriptor openRegularFile gave, read from its start; the
// caller keeps and closes it.
std::optional<std::vector<uint8_t>> readOpenFileBytes(int fd, size_t largestBytes, size_t spare,
                                                      FileReadFailure* why = nullptr);

// Opens a plain file for reading without blocking on the open (a FIFO or a
// device is refused after it, -1 with errno ENODEV; -1 with errno set for any
// other failure); the descriptor then blocks as usual. The caller closes it.
int openRegularFile(const std::string& path);
