// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the opens of one file (its inode) while it is watched, by inotify
// events: whether a reader opened it once, or came back to the path.
#pragma once

#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

struct OpenCounter {
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    explicit OpenCounter(const std::string& path) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watch = inotify_add_watch(fd, path.c_str(), IN_OPEN);
    }
    ~OpenCounter() { ::close(fd); }
    int opens() const {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got <= 0) return n;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_OPEN) ++n;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    // Blocks until the next open (an event, not a time).
    bool waitForOpen() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20'000) == 1;
    }
    int fd, watch;
};
