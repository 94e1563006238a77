// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel loops' threads fitted to the threads and the address space the
// process can have. OpenCV's loops run on our own pool (row_thread_pool.h),
// which shrinks rather than fails when a helper cannot start; but the
// toolkit's threads (GLib, pango, Mesa) end the process when one cannot start,
// so under a process limit (ulimit -u, a cgroup's pids.max) the pool is given
// only what is left beside the program's own share.
#pragma once

// Tries to start the threads the pool would want plus programThreads for the
// program's own (its queues' workers, decoders, the toolkit's), all at once,
// and lets them go. When not all of them start, the pool is cut to what is
// left after the program's share, or made to run on the calling thread alone.
// It also puts OpenCV's loops on the pool and bounds malloc's arenas (see
// below). Call once on the main thread, before any other thread starts.
struct ParallelThreadFit {
    int wanted = 0;        // the pool's threads beyond the caller's, plus the program's
    int started = 0;       // how many of them could run at once
    int poolThreads = 0;   // the pool's threads now, the calling thread included
};
ParallelThreadFit fitParallelThreadsToProcessLimit(int programThreads);

// glibc gives each thread that allocates while others do an arena of its own,
// up to eight a core, and reserves 64 MB of address space for each: on many
// cores that is gigabytes before a pixel is read, and under an address-space
// limit (ulimit -v) the photo no longer fits. The arenas are bounded to a few,
// whatever the core count; the whole-image buffers do not come from them.
void boundMallocArenas();
