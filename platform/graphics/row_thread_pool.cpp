// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/row_thread_pool.h"

#include "platform/foundation/log.h"

#include <opencv2/core/utility.hpp>

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace {

// 0 on every thread but the pool's helpers, which number from 1.
thread_local int helperNumber = 0;

// How long a helper keeps looking for the next loop before it sleeps: a
// render runs loop after loop, each a fraction of a millisecond on a small
// photo, and a helper woken from sleep for each would come too late. It
// spins a little, then gives its core away between looks, so a busy machine
// loses nothing to it.
constexpr int kSpins = 1 << 10;
constexpr int kYields = 1 << 9;

struct HelperStart {
    RowThreadPool* pool;
    int index;
};

}   // namespace

RowThreadPool::RowThreadPool(int threads) : threads_(std::max(threads, 1)) {}

RowThreadPool::~RowThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (pthread_t t : helpers_) pthread_join(t, nullptr);
}

void RowThreadPool::runStripes() {
    for (int i = loop_.next.fetch_add(1); i < loop_.tasks; i = loop_.next.fetch_add(1)) {
        try {
            loop_.body(i, i + 1, loop_.data);
        } catch (...) {
            std::lock_guard<std::mutex> lock(loop_.failureMutex);
            if (!loop_.failure) loop_.failure = std::current_exception();
        }
    }
}

// Waits for a loop after the one seen; false when the pool is stopping.
bool RowThreadPool::awaitLoop(uint64_t& seen) {
    for (int i = 0; i < kSpins + kYields; ++i) {
        if (generation_.load() != seen || stopping_.load()) break;
        if (i < kSpins)
            _mm_pause();
        else
            sched_yield();
    }
    if (generation_.load() == seen && !stopping_.load()) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1);
        wake_.wait(lock, [&] { return generation_.load() != seen || stopping_.load(); });
        sleepers_.fetch_sub(1);
    }
    seen = generation_.load();
    return !stopping_.load();
}

void* RowThreadPool::helperMain(void* start) {
    const HelperStart begin = *static_cast<HelperStart*>(start);
    delete static_cast<HelperStart*>(start);
    RowThreadPool& pool = *begin.pool;
    helperNumber = begin.index + 1;
    const std::string name = "rows " + std::to_string(begin.index + 1);
    pthread_setname_np(pthread_self(), name.c_str());
    uint64_t seen = 0;
    while (pool.awaitLoop(seen)) {
        // In first, then look: a loop closed meanwhile, or a later one
        // opened, is left alone, and its caller waits for no one.
        pool.loop_.inside.fetch_add(1);
        if (pool.open_.load() && pool.generation_.load() == seen && begin.index < pool.loop_.helpers) pool.runStripes();
        pool.loop_.inside.fetch_sub(1);
    }
    return nullptr;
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
    const int threads = getNumThreads();
    if (!only.owns_lock() || threads <= 1 || tasks == 1) {
        body(0, tasks, data);
        return;
    }
    const int helpers = std::min(threads - 1, tasks - 1);
    helpUpTo(helpers);
    loop_.tasks = tasks;
    loop_.body = body;
    loop_.data = data;
    loop_.helpers = helpers;
    loop_.next.store(0);
    loop_.failure = nullptr;
    open_.store(true);
    generation_.fetch_add(1);
    if (sleepers_.load() > 0) {
        // Under the lock, so that a helper between its look and its wait sees it.
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
    runStripes();
    // Every stripe is taken: no helper joins from now on, and those inside
    // finish theirs.
    open_.store(false);
    for (int i = 0; loop_.inside.load() != 0; ++i)
        if (i < kSpins)
            _mm_pause();
        else
            sched_yield();
    if (loop_.failure) std::rethrow_exception(std::exchange(loop_.failure, nullptr));
}

int RowThreadPool::getThreadNum() const { return helperNumber; }

int RowThreadPool::getNumThreads() const { return threads_.load(); }

int RowThreadPool::setNumThreads(int threads) { return threads_.exchange(std::max(threads, 1)); }

int RowThreadPool::startedHelpers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(helpers_.size());
}

void useOwnParallelThreads() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: OpenCV holds it until its own globals go, after
        // which no loop runs, and helpers asleep end with the process.
        static RowThreadPool* pool = new RowThreadPool(cv::getNumberOfCPUs());
        cv::parallel::setParallelForBackend(std::shared_ptr<cv::parallel::ParallelForAPI>(pool, [](auto*) {}));
    });
}
