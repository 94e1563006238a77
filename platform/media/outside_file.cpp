// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/outside_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool readAt(int fd, size_t count, std::vector<uint8_t>& bytes, std::string& reason) {
    bytes.assign(count, 0);
    size_t got = 0;
    while (got < count) {
        ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(got));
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

}  // namespace

OutsideFile::~OutsideFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool OutsideFile::open(const std::string& path, std::string& reason) {
    path_ = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "it is not a regular file";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool OutsideFile::readHead(size_t count, std::vector<uint8_t>& bytes, std::string& reason) const {
    return readAt(fd_, count, bytes, reason);
}

bool OutsideFile::readAll(std::vector<uint8_t>& bytes, std::string& reason) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return readAt(fd_, static_cast<size_t>(st.st_size), bytes, reason);
}
