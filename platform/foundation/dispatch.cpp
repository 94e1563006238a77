// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/dispatch.h"

#include "platform/foundation/log.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Set by each drainer at its start; empty on threads no serial queue started.
thread_local std::string currentLabel;
std::atomic<bool> refuseThreadStarts{false};

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("com.apple.main-thread") {}
    // Blocks wait until the main run loop processes its posted work.
    void async(dispatch_block_t block) override { MainRunLoop::shared().post(std::move(block)); }
    bool isMain() const override { return true; }
};

// Worker threads are joined when they finish or at exit, never detached, so
// no block outlives the program's statics.
class Workers {
public:
    static Workers& shared() {
        static Workers w;
        return w;
    }
    ~Workers() {
        waitAll();
        joinFinished(true);
    }

    // Throws std::system_error, leaving nothing behind, when the thread
    // cannot be started: a worker counts as running only once it exists, so
    // waitAll() never waits for one that never ran.
    void start(std::function<void()> body) {
        // Finished workers are joined before each start, so the list holds only live or unjoined
        // threads.
        joinFinished(false);
        std::lock_guard<std::mutex> lock(mutex_);
        // The entry goes in first so the new thread can capture its iterator; list iterators stay
        // valid while other entries are added or removed.
        threads_.emplace_back();
        auto it = std::prev(threads_.end());
        try {
            if (refuseThreadStarts)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            it->thread = std::thread([this, it, body = std::move(body)] {
                body();
                std::lock_guard<std::mutex> l(mutex_);
                // Marked under the lock so joinFinished sees it; the thread itself is joined later
                // by another caller.
                it->finished = true;
                --running_;
                idle_.notify_all();
            });
        } catch (...) {
            // std::thread throws std::system_error when no thread can be created; the placeholder
            // entry is removed before rethrowing.
            threads_.erase(it);
            throw;
        }
        ++running_;   // under the lock the new thread needs before it can finish
    }

    void waitAll() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [&] { return running_ == 0; });
    }

private:
    struct Entry {
        std::thread thread;
        bool finished = false;
    };
    // Entries are spliced out under the lock but joined outside it, since a running thread needs
    // the lock to mark itself finished.
    void joinFinished(bool all) {
        std::list<Entry> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = threads_.begin(); it != threads_.end();) {
                if (it->finished || all)
                    done.splice(done.end(), threads_, it++);
                else
                    ++it;
            }
        }
        for (Entry& e : done)
            if (e.thread.joinable()) e.thread.join();
    }
    std::mutex mutex_;
    std::condition_variable idle_;
    std::list<Entry> threads_;
    int running_ = 0;
};

// Ids let async find its own block again; draining means a worker runs or is being started;
// suspended counts nested suspends.
struct SerialState {
    std::mutex mutex;
    std::deque<std::pair<uint64_t, dispatch_block_t>> blocks;
    uint64_t lastId = 0;
    bool draining = false;
    int suspended = 0;
};

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label)
        : DispatchQueue(std::move(label)), state_(std::make_shared<SerialState>()) {}

    // When the queue needs a worker and none can be started, the block is
    // taken back out and the caller gets the std::system_error.
    void async(dispatch_block_t block) override {
        uint64_t id;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            id = ++state_->lastId;
            state_->blocks.emplace_back(id, std::move(block));
        }
        try {
            startWorkerIfIdle();
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // Searched by id, since other threads may have appended blocks after this one.
            for (auto it = state_->blocks.begin(); it != state_->blocks.end(); ++it)
                if (it->first == id) {
                    state_->blocks.erase(it);
                    break;
                }
            throw;
        }
    }
    void suspend() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->suspended;
    }
    void resume() override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // Extra resumes past zero do nothing.
            if (state_->suspended > 0) --state_->suspended;
        }
        startWorkerIfIdle();
    }
    bool isMain() const override { return false; }

private:
    void startWorkerIfIdle() {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // At most one drainer runs per queue, so its blocks run one at a time, in order of
            // dispatch.
            if (state_->draining || state_->suspended > 0 || state_->blocks.empty()) return;
            state_->draining = true;
        }
        // The worker holds the queue's state, not the queue, so dropping the
        // last handle does not stop the blocks already given to it.
        try {
            Workers::shared().start(drainer());
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->draining = false;   // the next dispatch tries again
            throw;
        }
    }

    std::function<void()> drainer() {
        return [state = state_, label = this->label()] {
            currentLabel = label;
            for (;;) {
                dispatch_block_t next;
                {
                    std::lock_guard<std::mutex> lock(state->mutex);
                    // A suspend takes effect between blocks; the block already running finishes.
                    if (state->blocks.empty() || state->suspended > 0) {
                        state->draining = false;
                        return;
                    }
                    // Moved out and run outside the lock, so a block can dispatch to its own queue
                    // without deadlock.
                    next = std::move(state->blocks.front().second);
                    state->blocks.pop_front();
                }
                next();
            }
        };
    }

    std::shared_ptr<SerialState> state_;
};

}   // namespace

dispatch_queue_t dispatch_get_main_queue() {
    // One main queue for the whole process, made on first call.
    static dispatch_queue_t main = std::make_shared<MainQueue>();
    return main;
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t) {
    // The attribute is ignored: every created queue is serial, and a null label becomes "".
    return std::make_shared<SerialQueue>(label ? label : "");
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    // A null queue or empty block is ignored without a message.
    if (queue && block) queue->async(std::move(block));
}

void dispatch_suspend(const dispatch_queue_t& queue) {
    if (queue) queue->suspend();
}

void dispatch_resume(const dispatch_queue_t& queue) {
    if (queue) queue->resume();
}

void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!queue || !block) return;
    // On the main thread the main queue's block runs inline; posting it would wait for the run
    // loop this thread is blocking.
    if (queue->isMain() && isMainThread()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // The block captures done and block by reference, which stay alive because this function waits
    // for the future; a block of the same serial queue calling this waits behind itself.
    queue->async([&] {
        block();
        done.set_value();
    });
    finished.wait();
}

void dispatch_after_seconds(double delay, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!queue || !block) return;
    if (queue->isMain()) {
        // A delay of zero still goes through the run loop; the 0 makes the timer fire once.
        MainRunLoop::shared().addTimer(delay, 0, std::move(block));
        return;
    }
    // A timer cannot hand a failure to anyone: without a worker the block runs on the main thread.
    MainRunLoop::shared().addTimer(delay, 0, [queue, block = std::move(block)] {
        try {
            queue->async(block);
        } catch (const std::system_error&) {
            dispatch_detail::runHereWithoutWorker(queue, block);
        }
    });
}

std::string currentQueueLabel() {
    // The main thread reports the main queue's label whatever queue dispatched to it.
    if (isMainThread()) return "com.apple.main-thread";
    return currentLabel;
}

// Waits only for workers running now; blocks dispatched afterwards may start new ones.
void dispatchWaitForAllQueues() { Workers::shared().waitAll(); }

void dispatchRefuseThreadStartsForTests(bool refuse) { refuseThreadStarts = refuse; }

namespace dispatch_detail {
void runHereWithoutWorker(const dispatch_queue_t& queue, const std::function<void()>& work) {
    NSLog("no thread can be started for \"%@\": its work runs on this thread", queue->label());
    work();
}
}   // namespace dispatch_detail

void dispatch_release_on_main(dispatch_block_t release) {
    if (!release) return;
    // Releasing on the main thread makes the last reference drop there; off it the block is posted
    // to the run loop.
    if (isMainThread()) {
        release();
        return;
    }
    MainRunLoop::shared().post(std::move(release));
}

#ifndef NDEBUG
void dispatch_assert_main_thread(const char* what) {
    // Debug builds only: a call off the main thread logs and aborts the process.
    if (isMainThread()) return;
    NSLog("%@ off the main thread, on \"%@\"", what, currentQueueLabel());
    std::abort();
}
#endif
