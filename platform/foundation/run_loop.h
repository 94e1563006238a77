// SPDX-License-Identifier: GPL-3.0-or-later
// The main thread's run loop: work posted from any thread, one-shot and
// repeating timers, all run on the main thread in order. Its clock is real
// time, or a clock set in its place (the tests' manual clock, which they
// advance by hand, so a test can tap, advance 0.3 s and see a timer fire).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

using CFTimeInterval = double;

class MainRunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;

    static MainRunLoop& shared();

    // Seconds on the loop's clock.
    CFTimeInterval now() const;

    // Queues a task for the main thread; safe from any thread.
    void post(Task task);

    // A timer that fires after delay seconds and then, when interval > 0, every
    // interval seconds until cancelled. Main thread only.
    TimerId addTimer(CFTimeInterval delay, CFTimeInterval interval, Task task);
    void cancelTimer(TimerId id);

    // Runs the posted tasks and due timers once. With the real clock, waits up
    // to maxWait seconds for something to do first. Returns whether anything ran.
    bool runOnce(CFTimeInterval maxWait = 0);
    // Runs until done() holds or timeout seconds of real time pass; true when done.
    bool runUntil(const std::function<bool()>& done, CFTimeInterval timeout);
    // Runs every task that is ready now, including those they post.
    void drain();

    // The clock in place of real time while one is set (none: real time);
    // with one set, runOnce waits for nothing. Called under the loop's lock:
    // it must not call the loop.
    void setClock(std::function<CFTimeInterval()> clock);
    // When the first timer falls due on the loop's clock; none without timers.
    std::optional<CFTimeInterval> firstTimerDue() const;

    // Seconds until the next timer is due (0 when work is waiting, a negative
    // value when nothing is scheduled); the window host sleeps that long.
    CFTimeInterval secondsUntilNextEvent() const;
    // Called (from any thread) when a task is posted, so a host loop can wake.
    void setWakeupHandler(std::function<void()> handler);

    // Drops every task and timer: a fresh loop for the next test.
    void reset();

private:
    MainRunLoop();
    struct State;
    std::unique_ptr<State> state_;
};

bool isMainThread();
