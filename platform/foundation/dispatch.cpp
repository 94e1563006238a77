// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/dispatch.h"

#include "platform/foundation/log.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace {

thread_local std::string currentLabel;

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("com.apple.main-thread") {}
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
    ~Workers() { waitAll(); joinFinished(true); }

    void start(std::function<void()> body) {
        joinFinished(false);
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
        threads_.emplace_back();
        auto it = std::prev(threads_.end());
        it->thread = std::thread([this, it, body = std::move(body)] {
            body();
            std::lock_guard<std::mutex> l(mutex_);
            it->finished = true;
            --running_;
            idle_.notify_all();
        });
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
    void joinFinished(bool all) {
        std::list<Entry> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = threads_.begin(); it != threads_.end();) {
                if (it->finished || all) done.splice(done.end(), threads_, it++);
                else ++it;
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

struct SerialState {
    std::mutex mutex;
    std::deque<dispatch_block_t> blocks;
    bool draining = false;
    int suspended = 0;
};

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label) : DispatchQueue(std::move(label)), state_(std::make_shared<SerialState>()) {}

    void async(dispatch_block_t block) override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->blocks.push_back(std::move(block));
        }
        startWorkerIfIdle();
    }
    void suspend() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->suspended;
    }
    void resume() override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->suspended > 0) --state_->suspended;
        }
        startWorkerIfIdle();
    }
    bool isMain() const override { return false; }

private:
    void startWorkerIfIdle() {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->draining || state_->suspended > 0 || state_->blocks.empty()) return;
            state_->draining = true;
        }
        // The worker holds the queue's state, not the queue, so dropping the
        // last handle does not stop the blocks already given to it.
        Workers::shared().start([state = state_, label = this->label()] {
            currentLabel = label;
            for (;;) {
                dispatch_block_t next;
                {
                    std::lock_guard<std::mutex> lock(state->mutex);
                    if (state->blocks.empty() || state->suspended > 0) {
                        state->draining = false;
                        return;
                    }
                    next = std::move(state->blocks.front());
                    state->blocks.pop_front();
                }
                next();
            }
        });
    }

    std::shared_ptr<SerialState> state_;
};

}  // namespace

dispatch_queue_t dispatch_get_main_queue() {
    static dispatch_queue_t main = std::make_shared<MainQueue>();
    return main;
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t) {
    return std::make_shared<SerialQueue>(label ? label : "");
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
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
    if (queue->isMain() && isMainThread()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    queue->async([&] {
        block();
        done.set_value();
    });
    finished.wait();
}

void dispatch_after_seconds(double delay, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!queue || !block) return;
    if (queue->isMain()) {
        MainRunLoop::shared().addTimer(delay, 0, std::move(block));
        return;
    }
    MainRunLoop::shared().addTimer(delay, 0, [queue, block = std::move(block)] { queue->async(block); });
}

std::string currentQueueLabel() {
    if (isMainThread()) return "com.apple.main-thread";
    return currentLabel;
}

void dispatchWaitForAllQueues() { Workers::shared().waitAll(); }

void dispatch_release_on_main(dispatch_block_t release) {
    if (!release) return;
    if (isMainThread()) {
        release();
        return;
    }
    MainRunLoop::shared().post(std::move(release));
}

#ifndef NDEBUG
void dispatch_assert_main_thread(const char* what) {
    if (isMainThread()) return;
    NSLog("%@ off the main thread, on \"%@\"", what, currentQueueLabel());
    std::abort();
}
#endif
