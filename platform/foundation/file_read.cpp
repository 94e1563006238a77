// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/file_read.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_CLOEXEC keeps the
// descriptor out of started programs. The type is checked with fstat on the descriptor itself, so
// the very file opened must be plain.
int openRegularFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENODEV;
        return -1;
    }
    // O_NONBLOCK was for the open only: reads of a plain file then wait for
    // the disk as any read does.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // close may change errno, so the fcntl failure is kept and restored for the caller.
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

namespace {

// Closes its descriptor when it goes out of scope, so every return of readRegularFileBytes closes
// the file.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads errno, so it must run straight after openRegularFile fails. ENOENT is Missing, the ENODEV
// that function sets is NotAPlainFile, and anything else, such as a permission failure, is
// Unreadable.
FileReadFailure openFailure() {
    return errno == ENOENT   ? FileReadFailure::Missing
           : errno == ENODEV ? FileReadFailure::NotAPlainFile
                             : FileReadFailure::Unreadable;
}

}   // namespace

std::optional<std::vector<uint8_t>> readOpenFileBytes(int fd, size_t largestBytes, size_t spare, FileReadFailure* why) {
    auto failed = [why](FileReadFailure reason) -> std::optional<std::vector<uint8_t>> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (why) *why = FileReadFailure::None;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(FileReadFailure::Unreadable);
    // The size at this moment bounds the read. The vector is sized to it and pread fills it at
    // explicit offsets, so the descriptor's own position is neither used nor moved.
    const auto size = static_cast<unsigned long long>(st.st_size);
    // The second test keeps size plus spare inside size_t: with spare 16, a size of SIZE_MAX - 8
    // is refused.
    if (size > largestBytes || size > SIZE_MAX - spare) return failed(FileReadFailure::TooLarge);
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(size) + spare);
    bytes.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(FileReadFailure::Unreadable);
        // End of file before the expected size means the file was cut meanwhile; the vector is
        // then trimmed to what was read.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::optional<std::vector<uint8_t>> readRegularFileBytes(const std::string& path, size_t largestBytes, size_t spare,
                                                         FileReadFailure* why) {
    Descriptor file{openRegularFile(path)};
    if (file.fd < 0) {
        if (why) *why = openFailure();
        return std::nullopt;
    }
    return readOpenFileBytes(file.fd, largestBytes, spare, why);
}

std::optional<std::string> readRegularFile(const std::string& path, size_t largestBytes, FileReadFailure* why) {
    auto failed = [why](FileReadFailure reason) -> std::optional<std::string> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (why) *why = FileReadFailure::None;
    int fd = openRegularFile(path);
    if (fd < 0) return failed(openFailure());
    struct stat st {};
    // The size known at open refuses a large file before any read; the loop below counts again as
    // it reads.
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
