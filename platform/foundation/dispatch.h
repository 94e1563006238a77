// Dispatch queues: the main queue (the main run loop) and serial queues, each
// one worker thread that runs its blocks in order. A queue stays alive while
// it has blocks to run, so a job's queue may be dropped right after the dispatch.
#pragma once

#include "platform/foundation/run_loop.h"

#include <functional>
#include <memory>
#include <string>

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
