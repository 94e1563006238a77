// SPDX-License-Identifier: GPL-3.0-or-later
// A file from outside, opened once without waiting (O_NONBLOCK) and checked
// to be a regular file before anything is read: a FIFO or a device is
// refused at once, never waited on. Everything is read from that descriptor,
// so a path swapped afterwards changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OutsideFile {
public:
    OutsideFile() = default;
    ~OutsideFile();
    OutsideFile(const OutsideFile&) = delete;
    OutsideFile& operator=(const OutsideFile&) = delete;

    // False, with the reason in a few words, when the path cannot be opened
    // or is not a regular file.
    bool open(const std::string& path, std::string& reason);
    // Up to count bytes from the start (fewer for a shorter file).
    bool readHead(size_t count, std::vector<uint8_t>& bytes, std::string& reason) const;
    bool readAll(std::vector<uint8_t>& bytes, std::string& reason) const;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};
