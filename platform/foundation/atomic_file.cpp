// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex hookMutex;
std::function<int(const char*)> failureHook;

int injectedFailure(const char* step) {
    std::lock_guard<std::mutex> lock(hookMutex);
    return failureHook ? failureHook(step) : 0;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool fail(std::string* error, int code, const std::string& temp) {
    if (!temp.empty()) ::unlink(temp.c_str());
    if (error) *error = std::strerror(code);
    return false;
}

}  // namespace

void setAtomicWriteFailureHook(std::function<int(const char* step)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    failureHook = std::move(hook);
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error, unsigned newFileMode) {
    if (path.empty() || path.back() == '/') return fail(error, EISDIR, {});
    // A target that is a folder or a device is refused before anything is
    // written, so the rename cannot replace it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, {});
    // The temporary file sits beside the target so the rename stays on one file system.
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string temp = folderOf(path) + "/." + name + ".XXXXXX";
    if (int e = injectedFailure("open")) return fail(error, e, {});
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(error, errno, {});
    // mkstemp makes the file private; a written file gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, st.st_mode != 0 ? (st.st_mode & 07777) : (static_cast<mode_t>(newFileMode) & ~mask));
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        if (int e = injectedFailure("write")) { ::close(fd); return fail(error, e, temp); }
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(error, e, temp);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    int e = injectedFailure("sync");
    if (!e && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && !e) e = errno;
    if (e) return fail(error, e, temp);
    if ((e = injectedFailure("rename"))) return fail(error, e, temp);
    if (std::rename(temp.c_str(), path.c_str()) != 0) return fail(error, errno, temp);
    return true;
}
