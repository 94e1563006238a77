// SPDX-License-Identifier: GPL-3.0-or-later
// OpenCV's thread pool fitted to the threads the process can start. The pool
// starts its threads from threads of its own, where a failed start ends the
// process; under a process limit (ulimit -u, a cgroup's pids.max) it is given
// only as many as could be started beside the program's own workers.
#pragma once

// Tries to start the threads the pool would want plus programThreads for the
// program's own (its queues' workers, decoders, the toolkit's), all at once,
// and lets them go. When not all of them start, the pool is cut to what is
// left after the program's share, or made to run on the calling thread alone.
// Call once on the main thread, before the first parallel loop.
struct ParallelThreadFit {
    int wanted = 0;        // the pool's threads beyond the caller's, plus the program's
    int started = 0;       // how many of them could run at once
    int poolThreads = 0;   // the pool's threads now, the calling thread included
};
ParallelThreadFit fitParallelThreadsToProcessLimit(int programThreads);
