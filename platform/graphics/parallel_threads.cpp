// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/parallel_threads.h"

#include <opencv2/core/utility.hpp>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How many of wanted threads can run at the same time, up to wanted.
int startableThreads(int wanted) {
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(wanted));
    for (int i = 0; i < wanted; ++i) {
        try {
            threads.emplace_back([&] {
                std::unique_lock<std::mutex> lock(mutex);
                released.wait(lock, [&] { return done; });
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    released.notify_all();
    for (std::thread& t : threads) t.join();
    return static_cast<int>(threads.size());
}

}   // namespace

ParallelThreadFit fitParallelThreadsToProcessLimit(int programThreads) {
    ParallelThreadFit fit;
    fit.poolThreads = cv::getNumThreads();   // the calling thread takes part
    fit.wanted = fit.poolThreads - 1 + programThreads;
    fit.started = startableThreads(fit.wanted);
    if (fit.started == fit.wanted) return fit;
    const int workers = fit.started - programThreads;
    // setNumThreads(0) runs every loop on its caller.
    cv::setNumThreads(workers > 0 ? workers + 1 : 0);
    fit.poolThreads = workers > 0 ? workers + 1 : 1;
    return fit;
}
