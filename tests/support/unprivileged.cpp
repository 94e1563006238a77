// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Debian's (and most systems') "nobody", for a system without the entry.
constexpr uid_t kNobody = 65534;

// In the child: gives up root for the user, for good. Empty when it worked.
std::string becomeUser(uid_t uid, gid_t gid) {
    if (::geteuid() != 0) return {};
    if (::setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
    if (::setresgid(gid, gid, gid) != 0) return std::string("setresgid: ") + std::strerror(errno);
    if (::setresuid(uid, uid, uid) != 0) return std::string("setresuid: ") + std::strerror(errno);
    // Root must not be able to come back.
    if (::setresuid(0, 0, 0) == 0) return "root could be regained";
    return {};
}

void writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads what is there; false at the end of the pipe.
bool readSome(int fd, std::string& into) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

constexpr int kCannotBecomeUser = 125;

}   // namespace

UnprivilegedUser::UnprivilegedUser() : uid_(::getuid()), gid_(::getgid()) {
    if (::geteuid() != 0) return;
    uid_ = kNobody;
    gid_ = kNobody;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
    }
    if (uid_ == 0) {
        unavailable_ = "\"nobody\" is root here";
        return;
    }
    // A container may hold root without the right to change user.
    UnprivilegedOutcome probe = run([] { return std::string(); });
    if (probe.exitStatus != 0) {
        unavailable_ = "root cannot become uid " + std::to_string(uid_) + ": " + probe.report;
        return;
    }
    handOver(folder_.path());
}

void UnprivilegedUser::handOver(const std::string& path) const {
    if (::geteuid() != 0) return;
    auto give = [this](const fs::path& p) {
        if (::lchown(p.c_str(), uid_, gid_) != 0)
            ADD_FAILURE() << "cannot hand " << p << " over: " << std::strerror(errno);
    };
    give(path);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) return;
    for (const auto& entry : fs::recursive_directory_iterator(path, ec)) give(entry.path());
    if (ec) ADD_FAILURE() << "cannot walk " << path << ": " << ec.message();
}

std::string UnprivilegedUser::copyIn(const std::string& from, const std::string& name) const {
    const fs::path to = fs::path(folder_.path()) / name;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) ADD_FAILURE() << "cannot copy " << from << " to " << to << ": " << ec.message();
    // The folders made on the way belong to the user too.
    handOver(folder_.file(fs::path(name).begin()->string()));
    return to.string();
}

UnprivilegedOutcome UnprivilegedUser::run(const std::function<std::string()>& body, int boundSeconds) const {
    UnprivilegedOutcome outcome;
    int report[2];
    // Closed by an exec, so a program run in the body does not hold the pipe open.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        outcome.report = std::string("pipe: ") + std::strerror(errno);
        return outcome;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (std::string failed = becomeUser(uid_, gid_); !failed.empty()) {
            writeAll(report[1], failed);
            ::_exit(kCannotBecomeUser);
        }
        writeAll(report[1], body());
        // No exit handlers: they belong to the parent (the leak checker among them).
        ::_exit(0);
    }
    ::close(report[1]);
    if (child < 0) {
        outcome.report = std::string("fork: ") + std::strerror(errno);
        ::close(report[0]);
        return outcome;
    }
    // The child's end, and the end of its pipe, are the events waited on; the
    // bound only keeps a hung child from stalling the test.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd watched[2] = {{report[0], POLLIN, 0}, {exited, POLLIN, 0}};
    bool killed = false;
    bool open = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    while (exited >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        int ready = ::poll(watched, 2, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        if (watched[0].revents) {
            open = readSome(report[0], outcome.report);
            if (!open) watched[0].fd = -1;
        }
        if (watched[1].revents) break;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    while (open && readSome(report[0], outcome.report)) {}
    ::close(report[0]);
    if (exited >= 0) ::close(exited);
    if (!killed && WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    return outcome;
}
