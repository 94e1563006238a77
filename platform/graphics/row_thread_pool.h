// SPDX-License-Identifier: GPL-3.0-or-later
// OpenCV's parallel loops run on threads of our own. OpenCV's own backend
// (TBB in Debian's build) starts a worker a core outside anything the program
// counts, and when it cannot start one it throws in a thread of its own, where
// nothing catches it and the process ends. Here a thread that cannot be
// started is one helper fewer: the caller does the rest of the stripes.
#pragma once

#include <opencv2/core/parallel/parallel_backend.hpp>

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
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
    struct Loop;
    static void* helperMain(void* start);
    void helpUpTo(int helpers);
    static void runStripes(Loop& loop);

    mutable std::mutex mutex_;
    std::condition_variable wake_, left_;
    std::vector<pthread_t> helpers_;
    int threads_;
    bool startFailed_ = false;
    bool stopping_ = false;
    Loop* loop_ = nullptr;
    unsigned long loopNumber_ = 0;
    std::mutex oneLoop_;
};

// Puts OpenCV's parallel loops on a RowThreadPool sized as OpenCV's own pool
// would be (the cores this process may run on). Once per process, on the main
// thread, before the first parallel loop; later calls do nothing.
void useOwnParallelThreads();
