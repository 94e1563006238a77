// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/row_thread_pool.h"

#include "platform/foundation/log.h"

#include <cerrno>
#include <new>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

namespace {

// 0 on every thread but the pool's helpers, which number from 1.
thread_local int helperNumber = 0;

struct HelperStart {
    RowThreadPool* pool;
    int index;
};

}   // namespace

struct RowThreadPool::Loop {
    int tasks;
    FN_parallel_for_body_cb_t body;
    void* data;
    int helpers;                  // how many helpers may join it
    std::atomic<int> next{0};     // the next stripe to take
    int inside = 0;               // helpers still running stripes, under the mutex
    std::exception_ptr failure;   // the first stripe that threw, under the mutex
    std::mutex* mutex;
};

RowThreadPool::RowThreadPool(int threads) : threads_(std::max(threads, 1)) {}

RowThreadPool::~RowThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (pthread_t t : helpers_) pthread_join(t, nullptr);
}

void RowThreadPool::runStripes(Loop& loop) {
    for (int i = loop.next.fetch_add(1); i < loop.tasks; i = loop.next.fetch_add(1)) {
        try {
            loop.body(i, i + 1, loop.data);
        } catch (...) {
            std::lock_guard<std::mutex> lock(*loop.mutex);
            if (!loop.failure) loop.failure = std::current_exception();
        }
    }
}

void* RowThreadPool::helperMain(void* start) {
    const HelperStart begin = *static_cast<HelperStart*>(start);
    delete static_cast<HelperStart*>(start);
    RowThreadPool& pool = *begin.pool;
    const int index = begin.index;
    helperNumber = index + 1;
    const std::string name = "rows " + std::to_string(index + 1);
    pthread_setname_np(pthread_self(), name.c_str());
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(pool.mutex_);
    for (;;) {
        pool.wake_.wait(lock, [&] { return pool.stopping_ || (pool.loop_ && pool.loopNumber_ != seen); });
        if (pool.stopping_) return nullptr;
        seen = pool.loopNumber_;
        Loop& loop = *pool.loop_;
        if (index >= loop.helpers) continue;
        ++loop.inside;
        lock.unlock();
        runStripes(loop);
        lock.lock();
        if (--loop.inside == 0) pool.left_.notify_all();
    }
}

// Starts helpers until there are `helpers` of them; the first that cannot be
// started (a process or address-space limit) ends the starting for good.
void RowThreadPool::helpUpTo(int helpers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (startFailed_ || static_cast<int>(helpers_.size()) >= helpers) return;
    try {
        helpers_.reserve(static_cast<size_t>(helpers));
    } catch (const std::bad_alloc&) {
        return;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kRowHelperStackBytes);
    while (static_cast<int>(helpers_.size()) < helpers) {
        const int index = static_cast<int>(helpers_.size());
        auto* start = new (std::nothrow) HelperStart{this, index};
        pthread_t thread;
        const int error = start ? pthread_create(&thread, &attr, helperMain, start) : ENOMEM;
        if (error != 0) {
            delete start;
            startFailed_ = true;
            NSLog("parallel work runs on %d threads: the next cannot be started (%s)", index + 1, std::strerror(error));
            break;
        }
        helpers_.push_back(thread);
    }
    pthread_attr_destroy(&attr);
}

void RowThreadPool::parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) {
    if (tasks <= 0) return;
    std::unique_lock<std::mutex> only(oneLoop_, std::try_to_lock);
    int threads = getNumThreads();
    if (!only.owns_lock() || threads <= 1 || tasks == 1) {
        body(0, tasks, data);
        return;
    }
    const int helpers = std::min(threads - 1, tasks - 1);
    helpUpTo(helpers);
    Loop loop{tasks, body, data, helpers, {}, 0, nullptr, &mutex_};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loop_ = &loop;
        ++loopNumber_;
    }
    wake_.notify_all();
    runStripes(loop);
    std::unique_lock<std::mutex> lock(mutex_);
    // Every stripe is taken; the helpers still inside finish theirs.
    left_.wait(lock, [&] { return loop.inside == 0; });
    loop_ = nullptr;
    if (loop.failure) std::rethrow_exception(loop.failure);
}

int RowThreadPool::getThreadNum() const { return helperNumber; }

int RowThreadPool::getNumThreads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
}

int RowThreadPool::setNumThreads(int threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int before = threads_;
    threads_ = std::max(threads, 1);
    return before;
}

int RowThreadPool::startedHelpers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(helpers_.size());
}

void useOwnParallelThreads() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: OpenCV holds it until its own globals go, after
        // which no loop runs, and helpers blocked in a wait end with the process.
        static RowThreadPool* pool = new RowThreadPool(cv::getNumberOfCPUs());
        cv::parallel::setParallelForBackend(std::shared_ptr<cv::parallel::ParallelForAPI>(pool, [](auto*) {}));
    });
}
