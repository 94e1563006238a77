// SPDX-License-Identifier: GPL-3.0-or-later
// Part of a test run as a user without privileges, where root's would hide
// the fault: permissions and process limits hold for that user. Root becomes
// "nobody"; anyone else stays who they are. The user may not be able to reach
// the build tree (a checkout under /root is closed to other users), so what
// the run needs is copied into a temporary folder the user owns.
#pragma once

#include "support/test_support.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

// How a child run as the user ended: its exit status (-1 when it did not exit
// by itself, as when the bound killed it) and the text its body returned.
struct UnprivilegedOutcome {
    int exitStatus = -1;
    std::string report;
};

class UnprivilegedUser {
public:
    UnprivilegedUser();
    UnprivilegedUser(const UnprivilegedUser&) = delete;
    UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;

    // Why no such user can be had here; nothing when one can.
    const std::optional<std::string>& unavailable() const { return unavailable_; }

    // A path in a temporary folder the user owns.
    std::string file(const std::string& name) const { return folder_.file(name); }
    // Copies a file or a folder (with all it holds) to a path in the folder,
    // and hands it over; the copy's path.
    std::string copyIn(const std::string& from, const std::string& name) const;
    // Makes the user the owner of everything at and under a path.
    void handOver(const std::string& path) const;

    // Runs body in a child process as the user; what it returns is the
    // outcome's report, and the child exits 0 after it. A body may instead
    // exec a program, whose exit status is the outcome's. A child still running
    // after the bound is killed.
    UnprivilegedOutcome run(const std::function<std::string()>& body, int boundSeconds = 60) const;

private:
    uid_t uid_;
    gid_t gid_;
    std::optional<std::string> unavailable_;
    TempDir folder_;
};

// Skips the test, with the reason, where no unprivileged user can be had.
#define REQUIRE_UNPRIVILEGED_USER(user)                                                              \
    do {                                                                                             \
        if ((user).unavailable()) GTEST_SKIP() << "no unprivileged user: " << *(user).unavailable(); \
    } while (0)
