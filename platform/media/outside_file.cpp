// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/outside_file.h"

#include "platform/foundation/file_read.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

bool readAt(int fd, size_t count, std::vector<uint8_t>& bytes, std::string& reason) {
    bytes.assign(count, 0);
    size_t got = 0;
    while (got < count) {
        // pread reads from offset got, so the descriptor's own position is neither used nor moved;
        // count 16 on a 10-byte file ends at the empty read with 10 bytes and true.
        ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(got));
        // An interrupted call is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return true;
}

}   // namespace

OutsideFile::~OutsideFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool OutsideFile::open(const std::string& path, std::string& reason) {
    // The path is kept even when opening fails.
    path_ = path;
    int fd = openRegularFile(path);
    if (fd < 0) {
        // ENODEV is reported as not a regular file; other errors give the system's text.
        reason = errno == ENODEV ? "it is not a regular file" : std::strerror(errno);
        return false;
    }
    fd_ = fd;
    return true;
}

bool OutsideFile::readHead(size_t count, std::vector<uint8_t>& bytes, std::string& reason) const {
    // Before a successful open the descriptor is -1, so pread fails with the system's text.
    return readAt(fd_, count, bytes, reason);
}

bool OutsideFile::readAll(std::vector<uint8_t>& bytes, std::string& reason) const {
    FileReadFailure why = FileReadFailure::None;
    auto all = readOpenFileBytes(fd_, SIZE_MAX, 0, &why);
    if (!all) {
        // Too large for memory and any other failure get different texts.
        reason = why == FileReadFailure::TooLarge ? "it does not fit in memory" : "it cannot be read";
        return false;
    }
    bytes = std::move(*all);
    return true;
}
