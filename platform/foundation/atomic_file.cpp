// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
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

// The temporary files of the writes in progress, for the signal handler: a
// fixed table, since the handler may neither allocate nor lock. A slot is
// free, being filled, or armed (its path exists and is removed on a signal).
// More writes at once than slots go unlisted.
enum SlotState : int { kFree, kFilling, kArmed };
struct PendingTemporary {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
constexpr int kPendingSlots = 32;
PendingTemporary pendingTemporaries[kPendingSlots];

int armTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = kFree;
        if (!pendingTemporaries[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(pendingTemporaries[i].path, path.c_str(), path.size() + 1);
        pendingTemporaries[i].state.store(kArmed, std::memory_order_release);
        return i;
    }
    return -1;
}

void disarmTemporary(int slot) {
    if (slot >= 0) pendingTemporaries[slot].state.store(kFree, std::memory_order_release);
}

// Only async-signal-safe calls: unlink, sigaction (through SA_RESETHAND), raise.
void removeTemporariesAndEnd(int signal) {
    int savedErrno = errno;
    for (PendingTemporary& p : pendingTemporaries)
        if (p.state.load(std::memory_order_acquire) == kArmed) ::unlink(p.path);
    errno = savedErrno;
    // The handler was reset to the default on entry; the signal stays blocked
    // until the handler returns, then ends the process with its own status.
    ::raise(signal);
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "." + name + ".XXXXXX" within the folder's longest name: a long name keeps
// its start, cut before a UTF-8 sequence so the temporary name stays readable.
std::string temporaryTemplate(const std::string& folder, const std::string& name) {
    long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    const size_t added = std::strlen("..XXXXXX");
    size_t keep = name.size();
    if (keep + added > static_cast<size_t>(longest)) {
        keep = static_cast<size_t>(longest) > added ? static_cast<size_t>(longest) - added : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    return folder + "/." + name.substr(0, keep) + ".XXXXXX";
}

}   // namespace

bool followSymbolicLinks(std::string& path, int& code) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            code = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<size_t>(n));
        path = target.starts_with('/') ? target : folderOf(path) + "/" + target;
    }
    code = ELOOP;
    return false;
}

namespace {

// The signals that end the process with a temporary file to remove.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Unlisted before it goes: a signal in between leaves the file rather than
// removing a name another write may have taken since.
bool fail(std::string* error, int code, const std::string& temp, int slot = -1) {
    disarmTemporary(slot);
    if (!temp.empty()) ::unlink(temp.c_str());
    if (error) *error = std::strerror(code);
    return false;
}

}   // namespace

void setAtomicWriteFailureHook(std::function<int(const char* step)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    failureHook = std::move(hook);
}

void removeTemporaryFilesOnSignals() {
    struct sigaction fileSize {};
    if (::sigaction(SIGXFSZ, nullptr, &fileSize) == 0 && fileSize.sa_handler == SIG_DFL) {
        fileSize.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &fileSize, nullptr);
    }
    for (int signal : kEndSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

bool writeFileAtomically(const std::string& givenPath, std::string_view bytes, std::string* error, unsigned newFileMode,
                         AtomicWriteLinks links) {
    if (givenPath.empty() || givenPath.back() == '/') return fail(error, EISDIR, {});
    std::string path = givenPath;
    if (int code = 0; links == AtomicWriteLinks::WriteThrough && !followSymbolicLinks(path, code))
        return fail(error, code, {});
    // A target that is a folder or a device is refused before anything is
    // written, so the rename cannot replace it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, {});
    // The temporary file sits beside the target so the rename stays on one file system.
    std::string temp = temporaryTemplate(folderOf(path), nameOf(path));
    if (int e = injectedFailure("open")) return fail(error, e, {});
    // Signals wait while the file is made and listed, so none finds it unlisted
    // on this thread.
    sigset_t endSignals, previous;
    sigemptyset(&endSignals);
    for (int signal : kEndSignals) sigaddset(&endSignals, signal);
    ::pthread_sigmask(SIG_BLOCK, &endSignals, &previous);
    int fd = ::mkstemp(temp.data());
    int openErrno = errno;
    int slot = fd >= 0 ? armTemporary(temp) : -1;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) return fail(error, openErrno, {});
    // mkstemp makes the file private; a written file gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, st.st_mode != 0 ? (st.st_mode & 07777) : (static_cast<mode_t>(newFileMode) & ~mask));
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        if (int e = injectedFailure("write")) {
            ::close(fd);
            return fail(error, e, temp, slot);
        }
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(error, e, temp, slot);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    int e = injectedFailure("sync");
    if (!e && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && !e) e = errno;
    if (e) return fail(error, e, temp, slot);
    if ((e = injectedFailure("rename"))) return fail(error, e, temp, slot);
    if (std::rename(temp.c_str(), path.c_str()) != 0) return fail(error, errno, temp, slot);
    // A signal between the rename and here finds the temporary name gone.
    disarmTemporary(slot);
    return true;
}
