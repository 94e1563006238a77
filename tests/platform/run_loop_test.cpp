#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {
struct ManualClock : ::testing::Test {
    void SetUp() override {
        MainRunLoop::shared().reset();
        MainRunLoop::shared().useManualClock(100);
    }
    void TearDown() override {
        dispatchWaitForAllQueues();
        MainRunLoop::shared().reset();
        MainRunLoop::shared().useRealClock();
    }
};
}  // namespace

TEST_F(ManualClock, TimersFireAtTheirTimeInOrder) {
    MainRunLoop& loop = MainRunLoop::shared();
    std::vector<std::string> fired;
    NSTimer::scheduledTimerWithTimeInterval(0.3, false, [&](NSTimer&) { fired.push_back("once@" + std::to_string(int(loop.now() * 10))); });
    auto repeating = NSTimer::scheduledTimerWithTimeInterval(0.25, true, [&](NSTimer&) { fired.push_back("tick"); });
    loop.advance(0.29);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick"}));
    loop.advance(0.01);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick", "once@1003"}));
    loop.advance(0.5);
    EXPECT_EQ(fired.size(), 4u);
    repeating->invalidate();
    loop.advance(1);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_FALSE(repeating->isValid());
}

TEST_F(ManualClock, InvalidatedBeforeItFiresNeverRuns) {
    bool ran = false;
    auto t = NSTimer::scheduledTimerWithTimeInterval(0.3, false, [&](NSTimer&) { ran = true; });
    t->invalidate();
    MainRunLoop::shared().advance(1);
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
    dispatchWaitForAllQueues();
    EXPECT_TRUE(order.empty());   // nothing runs on the main thread until the loop does
    MainRunLoop::shared().drain();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(offMain);
    EXPECT_EQ(label, "apply effect");
}

TEST(RealClock, RunUntilWaitsForPostedWork) {
    MainRunLoop::shared().reset();
    bool done = false;
    dispatch_queue_t q = dispatch_queue_create("objet detection", nullptr);
    dispatch_async(q, [&] { dispatch_async(dispatch_get_main_queue(), [&] { done = true; }); });
    EXPECT_TRUE(MainRunLoop::shared().runUntil([&] { return done; }, 5.0));
    dispatch_sync(q, [] {});
}
