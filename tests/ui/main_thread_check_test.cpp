// SPDX-License-Identifier: GPL-3.0-or-later
// Views and layers belong to the main thread: in Debug and sanitiser builds one
// made, destroyed or changed on a worker stops the program, naming what happened.
#include "platform/foundation/dispatch.h"
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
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

// A view made on the main thread and then changed from a worker: each of the
// mutators a render's completion might be tempted to call off the main queue.
TEST(MainThreadCheckDeathTest, AViewChangedOnAWorkerAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(UIView&, const std::shared_ptr<UIView>&)> change;
        const char* message;
    };
    const Case kCases[] = {
        {"frame", [](UIView& v, const std::shared_ptr<UIView>&) { v.setFrame(CGRectMake(0, 0, 10, 10)); },
         "a view's frame set"},
        {"alpha", [](UIView& v, const std::shared_ptr<UIView>&) { v.setAlpha(0.5); }, "a view's alpha set"},
        {"hidden", [](UIView& v, const std::shared_ptr<UIView>&) { v.setHidden(true); }, "a view hidden or shown"},
        {"subview", [](UIView& v, const std::shared_ptr<UIView>& spare) { v.addSubview(spare); }, "a subview added"},
        {"display", [](UIView& v, const std::shared_ptr<UIView>&) { v.setNeedsDisplay(); },
         "a view's display asked for"},
        {"layer contents", [](UIView& v, const std::shared_ptr<UIView>&) { v.layer().setContents(nullptr); },
         "a layer's contents set"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<UIView>(), spare = std::make_shared<UIView>();
        EXPECT_DEATH(std::thread([&] { c.change(*view, spare); }).join(),
                     std::string(c.message) + " off the main thread");
    }
}
#endif
