// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the command by the signal test: a write that reaches its
// fsync (its temporary file made and filled) tells the test through the
// descriptor in SOFTLUNE_PAUSE_TOLD and then waits on SOFTLUNE_PAUSE_WAIT,
// whose other end the test never writes, until the test's signal ends it.
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
    const char* told = std::getenv("SOFTLUNE_PAUSE_TOLD");
    const char* wait = std::getenv("SOFTLUNE_PAUSE_WAIT");
    if (told && wait) {
        char byte = 1;
        if (::write(std::atoi(told), &byte, 1) == 1) (void)::read(std::atoi(wait), &byte, 1);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
