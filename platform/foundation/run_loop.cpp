// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/run_loop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {
// Static initialisation runs on the thread that starts the program.
const std::thread::id kMainThreadId = std::this_thread::get_id();

// Seconds on the steady clock, which never steps back. It serves as the loop's time only while no
// clock is set, but runUntil always measures its timeout with it.
double realSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}   // namespace

bool isMainThread() { return std::this_thread::get_id() == kMainThreadId; }

// Every field is guarded by mutex. timers and dueOf hold each pending timer once each, and dueOf
// maps an id to its due time so a cancel can rebuild the timers key without a scan.
struct MainRunLoop::State {
    mutable std::mutex mutex;
    std::condition_variable posted;
    std::deque<Task> tasks;
    struct Timer {
        CFTimeInterval interval;
        Task task;
    };
    // Ordered by due time, then by creation, so equal times fire in order.
    std::map<std::pair<CFTimeInterval, TimerId>, Timer> timers;
    std::map<TimerId, CFTimeInterval> dueOf;
    // Ids start at 1 and only grow, so 0 is never issued.
    TimerId nextId = 1;
    std::function<CFTimeInterval()> clock;
    std::function<void()> wakeup;

    // Callers hold mutex, so a set clock runs under the lock.
    CFTimeInterval now() const { return clock ? clock() : realSeconds(); }
};

MainRunLoop::MainRunLoop() : state_(new State) {}

MainRunLoop& MainRunLoop::shared() {
    static MainRunLoop loop;
    return loop;
}

CFTimeInterval MainRunLoop::now() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->now();
}

void MainRunLoop::post(Task task) {
    // The handler is copied under the lock and called after it is released, so it may call back
    // into the loop without deadlocking.
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        wake = state_->wakeup;
    }
    state_->posted.notify_all();
    if (wake) wake();
}

MainRunLoop::TimerId MainRunLoop::addTimer(CFTimeInterval delay, CFTimeInterval interval, Task task) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    TimerId id = state_->nextId++;
    // A negative delay is clamped to 0, so the timer is due at once and fires on the next pass.
    CFTimeInterval due = state_->now() + (delay > 0 ? delay : 0);
    state_->timers[{due, id}] = State::Timer{interval, std::move(task)};
    state_->dueOf[id] = due;
    return id;
}

void MainRunLoop::cancelTimer(TimerId id) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->dueOf.find(id);
    if (it == state_->dueOf.end()) return;
    state_->timers.erase({it->second, id});
    state_->dueOf.erase(it);
}

bool MainRunLoop::runOnce(CFTimeInterval maxWait) {
    bool ran = false;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        // The pass waits only on the real clock, with a positive maxWait and no queued tasks,
        // capped by the earliest timer. For example, with maxWait 0.01 and a timer due in 0.004 s,
        // it waits 0.004 s. The predicate ends the wait early only for a posted task.
        if (!state_->clock && maxWait > 0 && state_->tasks.empty()) {
            CFTimeInterval wait = maxWait;
            if (!state_->timers.empty())
                wait = std::min(wait, std::max(0.0, state_->timers.begin()->first.first - state_->now()));
            state_->posted.wait_for(lock, std::chrono::duration<double>(wait), [&] { return !state_->tasks.empty(); });
        }
    }
    // Tasks posted before this pass; those they post wait for the next one.
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // The swap takes the whole queue at once, and the lock is released before the tasks run so
        // they can post.
        batch.swap(state_->tasks);
    }
    for (Task& t : batch) {
        t();
        ran = true;
    }
    // Due timers, one at a time: a timer may cancel or add others.
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->timers.empty()) break;
            auto it = state_->timers.begin();
            // The map is ordered by due time, so once the first timer is not due, none are.
            if (it->first.first > state_->now()) break;
            TimerId id = it->first.second;
            State::Timer timer = std::move(it->second);
            CFTimeInterval due = it->first.first;
            state_->timers.erase(it);
            state_->dueOf.erase(id);
            task = timer.task;
            // A repeating timer is rescheduled from its due time, not from now, before its task
            // runs, so a cancel inside the task still finds it. With due 1.0, interval 0.5 and a
            // clock advanced to 2.0, this loop fires it at 1.0, 1.5 and 2.0 in one pass.
            if (timer.interval > 0) {
                CFTimeInterval next = due + timer.interval;
                state_->timers[{next, id}] = State::Timer{timer.interval, timer.task};
                state_->dueOf[id] = next;
            }
        }
        // The task runs outside the lock so it can add or cancel timers.
        task();
        ran = true;
    }
    return ran;
}

bool MainRunLoop::runUntil(const std::function<bool()>& done, CFTimeInterval timeout) {
    double end = realSeconds() + timeout;
    while (!done()) {
        double left = end - realSeconds();
        if (left <= 0) return false;
        // Each wait is at most 0.01 s, so done() is checked again often.
        runOnce(std::min(left, 0.01));
    }
    return true;
}

void MainRunLoop::drain() {
    // runOnce(0) never waits; passes repeat until one runs nothing.
    while (runOnce(0)) {}
}

void MainRunLoop::setClock(std::function<CFTimeInterval()> clock) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // After the swap the old clock is held by the parameter, which is destroyed after the lock is
    // released.
    std::swap(state_->clock, clock);
}

std::optional<CFTimeInterval> MainRunLoop::firstTimerDue() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->timers.empty()) return std::nullopt;
    return state_->timers.begin()->first.first;
}

CFTimeInterval MainRunLoop::secondsUntilNextEvent() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Queued tasks give 0, an empty timer map gives -1, and otherwise the time to the earliest due
    // timer is clamped at 0.
    if (!state_->tasks.empty()) return 0;
    if (state_->timers.empty()) return -1;
    return std::max(0.0, state_->timers.begin()->first.first - state_->now());
}

void MainRunLoop::setWakeupHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->wakeup = std::move(handler);
}

// The clock, the wakeup handler and nextId survive a reset.
void MainRunLoop::reset() {
    std::deque<Task> tasks;
    std::map<std::pair<CFTimeInterval, TimerId>, State::Timer> timers;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        tasks.swap(state_->tasks);
        timers.swap(state_->timers);
        state_->dueOf.clear();
    }
    // Destroyed outside the lock: a task's captures may post on destruction.
}
