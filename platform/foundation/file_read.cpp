// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openRegularFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

std::optional<std::string> readRegularFile(const std::string& path, size_t largestBytes, FileReadFailure* why) {
    auto failed = [why](FileReadFailure reason) -> std::optional<std::string> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (why) *why = FileReadFailure::None;
    int fd = openRegularFile(path);
    if (fd < 0) return failed(errno == ENOENT ? FileReadFailure::Missing
                              : errno == ENODEV ? FileReadFailure::NotAPlainFile : FileReadFailure::Unreadable);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<unsigned long long>(st.st_size) > largestBytes) {
        ::close(fd);
        return failed(FileReadFailure::TooLarge);
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return failed(FileReadFailure::Unreadable);
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (text.size() + static_cast<size_t>(n) > largestBytes) {
            ::close(fd);
            return failed(FileReadFailure::TooLarge);
        }
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}
