// SPDX-License-Identifier: GPL-3.0-or-later
// OpenCV's parallel loops run on threads of our own. OpenCV's own backend
// (TBB in Debian's build) starts a worker a core outside anything the program
// counts, and when it cannot start one it throws in a thread of its own, where
// nothing catches it and the process ends. Here a thread that cannot be
// started is one helper fewer: the caller does the rest of the stripes.
#pragma once

#include <opencv2/core/parallel/parallel_backend.hpp>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

// A helper's stack: what TBB gave the same loops' workers.
inline constexpr size_t kRowHelperStackBytes = 4 << 20;

class RowThreadPool final : public cv::parallel::ParallelForAPI {
public:
    // threads counts the calling thread, as cv::setNumThreads does.
    explicit RowThreadPool(int threads);
    ~RowThreadPool() override;
    RowThreadPool(const RowThreadPool&) = delete;
    RowThreadPool& operator=(const RowThreadPool&) = delete;

    // Stripes [0, tasks) of one loop, each on whichever thread takes it next.
    // One loop at a time goes over the pool; another thread's loop meanwhile
    // runs on its own caller.
    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override;
    int getThreadNum() const override;
    int getNumThreads() const override;
    int setNumThreads(int threads) override;
    const char* getName() const override { return "softlune rows"; }

    // The helpers started so far; they start on the first loops that can use them.
    int startedHelpers() const;

private:
    // The one loop open at a time. It lives as long as the pool, so a helper
    // that comes late to a loop only ever touches memory that is still there.
    struct Loop {
        int tasks = 0;
        FN_parallel_for_body_cb_t body = nullptr;
        void* data = nullptr;
        int helpers = 0;              // how many helpers may join it
        std::atomic<int> next{0};     // the next stripe to take
        std::atomic<int> inside{0};   // helpers that may still touch it
        std::mutex failureMutex;
        std::exception_ptr failure;   // the first stripe that threw
    };
    static void* helperMain(void* start);
    void helpUpTo(int helpers);
    void runStripes();
    bool awaitLoop(uint64_t& seen);

    Loop loop_;
    std::atomic<bool> open_{false};
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> threads_;
    mutable std::mutex mutex_;   // the helpers' list, and sleeping
    std::condition_variable wake_;
    std::vector<pthread_t> helpers_;
    bool startFailed_ = false;
    std::mutex oneLoop_;
};

// Puts OpenCV's parallel loops on a RowThreadPool sized as OpenCV's own pool
// would be (the cores this process may run on). Once per process, on the main
// thread, before the first parallel loop; later calls do nothing.
void useOwnParallelThreads();
