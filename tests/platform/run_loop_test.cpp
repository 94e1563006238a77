// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/testing/manual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <system_error>
#include <vector>

namespace {
// Fixture for tests that move time by hand. Each test starts with an empty main run loop and a
// manual clock at 100, so loop.now() reads 100 until advanceClock moves it on.
struct ManualClock : ::testing::Test {
    void SetUp() override {
        MainRunLoop::shared().reset();
        useManualClock(100);
    }
    void TearDown() override {
        // Workers are waited for before the reset. A block still running could otherwise post to
        // the main queue after the reset and be left for the next test.
        dispatchWaitForAllQueues();
        MainRunLoop::shared().reset();
        useRealClock();
    }
};
}   // namespace

TEST_F(ManualClock, TimersFireAtTheirTimeInOrder) {
    MainRunLoop& loop = MainRunLoop::shared();
    std::vector<std::string> fired;
    NSTimer::scheduledTimerWithTimeInterval(
        0.3, false, [&](NSTimer&) { fired.push_back("once@" + std::to_string(int(loop.now() * 10))); });
    auto repeating = NSTimer::scheduledTimerWithTimeInterval(0.25, true, [&](NSTimer&) { fired.push_back("tick"); });
    // Moving to 100.29 passes the repeating timer's 0.25 but not the one-shot's 0.3, so only one
    // tick has fired.
    advanceClock(0.29);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick"}));
    // Reaching exactly 100.3 fires the one-shot timer.
    advanceClock(0.01);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick", "once@1003"}));
    // Moving from 100.3 to 100.8 passes the repeating timer's marks at 100.5 and 100.75. That adds
    // two ticks, for four entries in all.
    advanceClock(0.5);
    EXPECT_EQ(fired.size(), 4u);
    // After invalidate, a further second of clock time adds nothing, and isValid reports false.
    repeating->invalidate();
    advanceClock(1);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_FALSE(repeating->isValid());
}

TEST_F(ManualClock, InvalidatedBeforeItFiresNeverRuns) {
    bool ran = false;
    auto t = NSTimer::scheduledTimerWithTimeInterval(0.3, false, [&](NSTimer&) { ran = true; });
    // The timer is invalidated before any clock time passes, so its one-shot callback must never
    // run.
    t->invalidate();
    advanceClock(1);
    EXPECT_FALSE(ran);
}

TEST_F(ManualClock, SerialQueueRunsInOrderOffTheMainThreadAndHandsBack) {
    std::vector<int> order;
    std::atomic<bool> offMain{true};
    std::string label;
    {
        dispatch_queue_t q = dispatch_queue_create("apply effect", DISPATCH_QUEUE_SERIAL);
        for (int i = 0; i < 5; ++i)
            dispatch_async(q, [&, i] {
                if (isMainThread()) offMain = false;
                if (i == 0) label = currentQueueLabel();
                dispatch_async(dispatch_get_main_queue(), [&, i] { order.push_back(i); });
            });
    }   // the queue handle is gone; its blocks still run
    // This waits only for worker queues. The five blocks they posted to the main queue stay queued
    // until the run loop drains them.
    dispatchWaitForAllQueues();
    EXPECT_TRUE(order.empty());   // nothing runs on the main thread until the loop does
    MainRunLoop::shared().drain();
    // Order is kept through both hops: the serial queue runs 0 to 4 in turn, and each posts to the
    // main queue in that same order.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(offMain);
    EXPECT_EQ(label, "apply effect");
}

TEST(RealClock, RunUntilWaitsForPostedWork) {
    // This test has no fixture, so it resets the shared loop itself and runs on the real clock.
    MainRunLoop::shared().reset();
    bool done = false;
    dispatch_queue_t q = dispatch_queue_create("objet detection", nullptr);
    dispatch_async(q, [&] { dispatch_async(dispatch_get_main_queue(), [&] { done = true; }); });
    // runUntil is expected to return true once the predicate holds, here within the 5.0 limit,
    // after running the main-queue block that sets done.
    EXPECT_TRUE(MainRunLoop::shared().runUntil([&] { return done; }, 5.0));
    // An empty synchronous block waits for the worker's earlier block to return before the test
    // ends and done leaves scope.
    dispatch_sync(q, [] {});
}

namespace {
// Stands for a view or controller: notes the thread it was destroyed on.
struct MainThreadOwner {
    // endedOnMain stays -1 until the destructor runs. It is then set to 1 if the object ended on
    // the main thread and 0 if not.
    explicit MainThreadOwner(std::atomic<int>& endedOnMain) : endedOnMain(endedOnMain) {}
    ~MainThreadOwner() { endedOnMain = isMainThread() ? 1 : 0; }
    std::atomic<int>& endedOnMain;
};
}   // namespace

TEST_F(ManualClock, WorkHandsItsResultToTheCompletionWhichEndsOnTheMainThread) {
    std::atomic<int> endedOnMain{-1};
    std::vector<std::string> got;
    std::atomic<bool> workOffMain{false};
    {
        // Both completions copy owner, so once this scope closes they hold the only references.
        auto owner = std::make_shared<MainThreadOwner>(endedOnMain);
        dispatch_queue_t q = dispatch_queue_create("apply effect", DISPATCH_QUEUE_SERIAL);
        dispatch_async_then_main(
            q,
            [&workOffMain] {
                workOffMain = !isMainThread();
                return std::string("rendered");
            },
            [owner, &got](const std::string& result) { got.push_back(result); });
        // Work that returns nothing gets a completion that takes no argument.
        dispatch_async_then_main(
            q, [] {}, [owner, &got] { got.push_back("done"); });
    }
    dispatchWaitForAllQueues();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(endedOnMain.load(), -1) << "the completions still hold the owner";
    MainRunLoop::shared().drain();
    EXPECT_EQ(got, (std::vector<std::string>{"rendered", "done"}));
    EXPECT_TRUE(workOffMain);
    // The last completion to run on the main thread drops the last reference, so the destructor
    // runs there and writes 1.
    EXPECT_EQ(endedOnMain.load(), 1);
}

TEST_F(ManualClock, AnOwnerLetGoOnAWorkerEndsOnTheMainThread) {
    struct Case {
        const char* name;
        bool runMainQueue;   // false: the hand-back is dropped unrun, as at quit
    };
    // Both paths must end the owner on the main thread: the hand-back either run by drain or
    // thrown away by reset.
    const Case kCases[] = {{"hand-back run", true}, {"hand-back dropped", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> endedOnMain{-1};
        {
            auto owner = std::make_shared<MainThreadOwner>(endedOnMain);
            dispatch_queue_t q = dispatch_queue_create("render preview", DISPATCH_QUEUE_SERIAL);
            // mutable lets std::move take the worker's copy of owner. Without it the capture is
            // const and would only be copied, leaving a reference to drop on the worker thread.
            dispatch_async(q, [owner]() mutable { dispatch_release_on_main([o = std::move(owner)] {}); });
        }
        dispatchWaitForAllQueues();
        EXPECT_EQ(endedOnMain.load(), -1);
        if (c.runMainQueue)
            MainRunLoop::shared().drain();
        else
            MainRunLoop::shared().reset();
        EXPECT_EQ(endedOnMain.load(), 1);
    }
}

namespace {
// Every worker thread start fails, as under ulimit -u, for the object's lifetime.
struct NoThreads {
    // Refusal is switched on for the object's lifetime and off again in the destructor, even when
    // an expectation fails in between.
    NoThreads() { dispatchRefuseThreadStartsForTests(true); }
    ~NoThreads() { dispatchRefuseThreadStartsForTests(false); }
};
}   // namespace

TEST_F(ManualClock, AQueueWithoutAThreadFailsCleanlyAndNeverHangs) {
    dispatch_queue_t q = dispatch_queue_create("apply effect", DISPATCH_QUEUE_SERIAL);
    std::atomic<int> ran{0};
    {
        NoThreads none;
        // With no thread to start, both asynchronous and synchronous submission are expected to
        // throw std::system_error and not to queue the block.
        EXPECT_THROW(dispatch_async(q, [&] { ++ran; }), std::system_error);
        EXPECT_THROW(dispatch_sync(q, [&] { ++ran; }), std::system_error);
        dispatchWaitForAllQueues();   // no worker was counted, so this returns
    }
    // The refused blocks were not kept; the queue starts a worker next time.
    dispatch_sync(q, [&] { ran += 10; });
    // Only the later block's 10 is counted. This shows that neither refused block ran afterwards.
    EXPECT_EQ(ran.load(), 10);
}

TEST_F(ManualClock, WorkWithoutAThreadRunsHereAndItsCompletionStillComesFromTheMainQueue) {
    std::vector<std::string> got;
    bool workOnMain = false;
    {
        NoThreads none;
        dispatch_queue_t q = dispatch_queue_create("render preview", DISPATCH_QUEUE_SERIAL);
        // With thread starts refused, this call is expected to run the work on the calling main
        // thread and not to throw, unlike plain dispatch_async.
        dispatch_async_then_main(
            q,
            [&workOnMain] {
                workOnMain = isMainThread();
                return std::string("rendered");
            },
            [&got](const std::string& result) { got.push_back(result); });
    }
    // The work ran at once on the main thread, but its completion was still only queued.
    EXPECT_TRUE(workOnMain);
    EXPECT_TRUE(got.empty()) << "the completion waits for the main loop, as with a worker";
    MainRunLoop::shared().drain();
    EXPECT_EQ(got, std::vector<std::string>{"rendered"});
}
