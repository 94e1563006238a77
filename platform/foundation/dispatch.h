// SPDX-License-Identifier: GPL-3.0-or-later
// Dispatch queues: the main queue (the main run loop) and serial queues, each
// one worker thread that runs its blocks in order. A queue stays alive while
// it has blocks to run, so a job's queue may be dropped right after the dispatch.
//
// The hand-off rule for work off the main thread: what the worker needs goes
// in by value (images, masks, the model, plain numbers); whatever owns views or
// layers (controllers, views, spinners) goes only into the completion, which
// runs on the main queue and is released there, whichever thread lets go of it
// last. dispatch_async_then_main keeps the rule; in Debug and sanitiser builds
// views and layers check that they are made and destroyed on the main thread.
#pragma once

#include "platform/foundation/run_loop.h"

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

class DispatchQueue;
using dispatch_queue_t = std::shared_ptr<DispatchQueue>;
using dispatch_block_t = std::function<void()>;
using dispatch_queue_attr_t = const void*;
inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_SERIAL = nullptr;

class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    virtual void async(dispatch_block_t block) = 0;
    virtual bool isMain() const = 0;
    // A suspended queue keeps its blocks until it is resumed as often as it
    // was suspended; the block running at the time finishes. The main queue
    // cannot be suspended.
    virtual void suspend() {}
    virtual void resume() {}
    const std::string& label() const { return label_; }

protected:
    explicit DispatchQueue(std::string label) : label_(std::move(label)) {}

private:
    std::string label_;
};

dispatch_queue_t dispatch_get_main_queue();
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
// A serial queue starts a worker thread when it has blocks and none runs; when
// no thread can be started (a process limit), dispatch_async and dispatch_sync
// throw std::system_error and the block is not kept; dispatch_resume throws and
// keeps the queue's blocks for the next dispatch.
void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_suspend(const dispatch_queue_t& queue);
void dispatch_resume(const dispatch_queue_t& queue);
// Runs the block on the queue and waits for it. On the main queue from the
// main thread it runs at once.
void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block);
// The main queue after a delay in seconds, through a run-loop timer.
void dispatch_after_seconds(double delay, const dispatch_queue_t& queue, dispatch_block_t block);
// The label of the queue running the caller ("com.apple.main-thread" on the main thread).
std::string currentQueueLabel();

// Waits until every serial queue has run all its blocks (tests, shutdown).
void dispatchWaitForAllQueues();
// Tests: while set, every worker thread start fails as at a process limit.
void dispatchRefuseThreadStartsForTests(bool refuse);

// Runs the block on the main queue: at once on the main thread, else posted.
// A released closure that may hold the last reference to a UI owner goes here.
void dispatch_release_on_main(dispatch_block_t release);

namespace dispatch_detail {
// The completion behind a shared pointer that, dropped last off the main
// thread, is destroyed on the main queue with everything it captured.
template <class Completion>
std::shared_ptr<Completion> mainBound(Completion completion) {
    return std::shared_ptr<Completion>(new Completion(std::move(completion)), [](Completion* c) {
        std::shared_ptr<Completion> owned(c);
        dispatch_release_on_main([owned] {});
    });
}
// Logs that the queue has no worker and runs the work on the calling thread.
void runHereWithoutWorker(const dispatch_queue_t& queue, const std::function<void()>& work);
}   // namespace dispatch_detail

// Runs work on the queue, then completion(result) on the main queue (or
// completion() when work returns nothing). Work gets its inputs by value; the
// completion alone may capture UI owners, and never leaves them to the worker.
// When no worker thread can be started the work runs on the calling thread
// (fewer threads rather than none) and the completion still comes later
// from the main queue.
template <class Work, class Completion>
void dispatch_async_then_main(const dispatch_queue_t& queue, Work work, Completion completion) {
    auto done = dispatch_detail::mainBound(std::move(completion));
    auto job = std::make_shared<std::function<void()>>([work = std::move(work), done]() mutable {
        using Result = std::invoke_result_t<Work&>;
        if constexpr (std::is_void_v<Result>) {
            work();
            dispatch_async(dispatch_get_main_queue(), [done] { (*done)(); });
        } else {
            Result result = work();
            dispatch_async(dispatch_get_main_queue(), [done, result = std::move(result)] { (*done)(result); });
        }
    });
    try {
        dispatch_async(queue, [job] { (*job)(); });
    } catch (const std::system_error&) {
        dispatch_detail::runHereWithoutWorker(queue, *job);
    }
}

// Debug and sanitiser builds: aborts, naming what, unless on the main thread.
// Views and layers call it when made and destroyed.
#ifndef NDEBUG
void dispatch_assert_main_thread(const char* what);
#else
inline void dispatch_assert_main_thread(const char*) {}
#endif
