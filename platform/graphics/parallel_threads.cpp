// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/parallel_threads.h"

#include "platform/graphics/row_thread_pool.h"

#include <opencv2/core/utility.hpp>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

struct Gate {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t released = PTHREAD_COND_INITIALIZER;
    bool open = false;
};

void* waitAtGate(void* arg) {
    Gate& gate = *static_cast<Gate*>(arg);
    pthread_mutex_lock(&gate.mutex);
    while (!gate.open) pthread_cond_wait(&gate.released, &gate.mutex);
    pthread_mutex_unlock(&gate.mutex);
    return nullptr;
}

// How many of wanted threads can run at the same time, up to wanted. They
// take the smallest stack there is: the count of threads is what is probed,
// not the address space their stacks would take.
int startableThreads(int wanted) {
    Gate gate;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::max<size_t>(PTHREAD_STACK_MIN, 64 * 1024));
    std::vector<pthread_t> threads;
    threads.reserve(static_cast<size_t>(std::max(wanted, 0)));
    for (int i = 0; i < wanted; ++i) {
        pthread_t t;
        if (pthread_create(&t, &attr, waitAtGate, &gate) != 0) break;
        threads.push_back(t);
    }
    pthread_attr_destroy(&attr);
    pthread_mutex_lock(&gate.mutex);
    gate.open = true;
    pthread_cond_broadcast(&gate.released);
    pthread_mutex_unlock(&gate.mutex);
    for (pthread_t t : threads) pthread_join(t, nullptr);
    return static_cast<int>(threads.size());
}

// Measured on the benchmarks: more arenas render no faster.
constexpr int kMallocArenas = 2;

}   // namespace

// The pool's threads, the calling thread included, whose stacks take at most
// an eighth of an address-space limit, so that the pool does not grow the
// address space a run needs with the core count.
int threadsTheAddressSpaceAllows(int threads) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return threads;
    const rlim_t helpers = limit.rlim_cur / 8 / kRowHelperStackBytes;
    return static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(threads), helpers + 1));
}

ParallelThreadFit fitParallelThreadsToProcessLimit(int programThreads) {
    boundMallocArenas();
    useOwnParallelThreads();
    ParallelThreadFit fit;
    const int cores = cv::getNumThreads();
    fit.poolThreads = threadsTheAddressSpaceAllows(cores);   // the calling thread takes part
    fit.wanted = fit.poolThreads - 1 + programThreads;
    fit.started = startableThreads(fit.wanted);
    if (fit.started < fit.wanted) {
        const int helpers = fit.started - programThreads;
        fit.poolThreads = helpers > 0 ? helpers + 1 : 1;
    }
    // setNumThreads(0) runs every loop on its caller.
    if (fit.poolThreads < cores) cv::setNumThreads(fit.poolThreads > 1 ? fit.poolThreads : 0);
    return fit;
}

void boundMallocArenas() { mallopt(M_ARENA_MAX, kMallocArenas); }
