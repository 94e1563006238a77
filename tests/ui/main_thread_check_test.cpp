// SPDX-License-Identifier: GPL-3.0-or-later
// Views and layers belong to the main thread: in Debug and sanitiser builds one
// made or destroyed on a worker stops the program, naming what happened.
#include "platform/foundation/dispatch.h"
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#ifndef NDEBUG
TEST(MainThreadCheckDeathTest, AViewMadeOrDestroyedOnAWorkerAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { UIView view; }).join(), "(a view|a layer) made off the main thread");
    EXPECT_DEATH(
        {
            auto view = std::make_shared<UIView>();
            std::thread([v = std::move(view)]() mutable { v.reset(); }).join();
        },
        "a view destroyed off the main thread");
}
#endif
