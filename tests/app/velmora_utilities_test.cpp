// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/nsinvocation_main_thread.h"
#include "app/velmora_utilities.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"
#include "support/unprivileged.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Recorder is a target whose methods record their arguments, note whether they ran on the main
// thread and fulfil the done promise, so tests can check both the values and where the call ran.
class Recorder : public NSObject {
public:
    void takeDoubleFlag(double d, bool b) {
        calls.push_back({d, b});
        ran();
    }
    void takeIntObject(int i, NSObjectPtr o) {
        ints.push_back(i);
        object = o;
        ran();
    }
    void nothing() {
        ++plain;
        ran();
    }
    void fail() { throw NSException(NSGenericException, "it failed"); }
    // Maps four selector strings to bound member functions. Any other selector yields
    // std::nullopt, which is what the "no such method" case depends on.
    std::optional<NSMethod> methodForSelector(std::string_view selector) const override {
        if (selector == "takeDouble:flag:") return NSMethod::make(&Recorder::takeDoubleFlag);
        if (selector == "takeInt:object:") return NSMethod::make(&Recorder::takeIntObject);
        if (selector == "nothing") return NSMethod::make(&Recorder::nothing);
        if (selector == "fail") return NSMethod::make(&Recorder::fail);
        return std::nullopt;
    }
    // A std::promise can be set only once, so every test resets done with `r->done = {}` before
    // another call reaches ran; otherwise set_value would throw.
    void ran() {
        onMain = isMainThread();
        done.set_value();
    }
    std::vector<std::pair<double, bool>> calls;
    std::vector<int> ints;
    NSObjectPtr object;
    int plain = 0;
    bool onMain = false;
    std::promise<void> done;
};

// Forwards to createMultiParamInvocationWithTarget with the recorder as target. The boxed params
// follow the selector's parameter order.
NSInvocationPtr build(const std::shared_ptr<Recorder>& r, const char* selector, std::vector<NSObjectPtr> params) {
    return VelmoraUtilities::createMultiParamInvocationWithTarget(r, selector, params);
}

}   // namespace

TEST(VelmoraUtilities, InvocationFromParams) {
    auto r = std::make_shared<Recorder>();
    NSInvocationPtr empty = build(r, "nothing", {});
    // A selector with no parameters is expected to report two arguments in its signature.
    EXPECT_EQ(empty->methodSignature()->numberOfArguments(), 2u);
    EXPECT_TRUE(empty->argumentsRetained());
    empty->invoke();
    EXPECT_EQ(r->plain, 1);
    // ran already fulfilled the promise during the invoke above, so a fresh one is needed before
    // the next call.
    r->done = {};
    build(r, "takeDouble:flag:", {NSNumber::numberWithDouble(1.5), NSNumber::numberWithBool(true)})->invoke();
    ASSERT_EQ(r->calls.size(), 1u);
    EXPECT_EQ(r->calls[0], (std::pair<double, bool>{1.5, true}));
    // A boxed value that is no number is skipped: its argument stays unset.
    r->done = {};
    auto string = std::make_shared<NSObject>();
    build(r, "takeInt:object:", {NSValue::valueWithPointer(&r), string})->invoke();
    EXPECT_EQ(r->ints, (std::vector<int>{0}));
    EXPECT_EQ(r->object, string);
}

TEST(VelmoraUtilities, InvocationFailures) {
    auto r = std::make_shared<Recorder>();
    try {
        // A char-boxed number has no conversion, so the failure carries its own name and reason
        // instead of NSInvalidArgumentException.
        build(r, "takeInt:object:", {NSNumber::numberWithChar('c')});
        ADD_FAILURE() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "Missing conversion");
        EXPECT_EQ(e.reason(), "Missing conversion for native NSNumber type");
    }
    struct Case {
        const char* name;
        NSObjectPtr target;
        const char* selector;
        std::vector<NSObjectPtr> params;
    };
    // Each case must throw NSInvalidArgumentException while the invocation is being built; nothing
    // here is invoked.
    const Case kCases[] = {
        {"no target", nullptr, "nothing", {}},
        {"no such method", r, "missing:", {}},
        {"too many arguments", r, "nothing", {NSNumber::numberWithInt(1)}},
        {"a double where an int is taken", r, "takeInt:object:", {NSNumber::numberWithDouble(2)}},
        {"a number where an object is taken",
         r,
         "takeInt:object:",
         {NSNumber::numberWithInt(1), NSNumber::numberWithInt(2)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            VelmoraUtilities::createMultiParamInvocationWithTarget(c.target, c.selector, c.params);
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
        }
    }
}

TEST(VelmoraUtilities, InvokeOnMainThreadQueuesAndInBackgroundRunsElsewhere) {
    // Starting from a reset main run loop means drain runs only what this test queues.
    MainRunLoop::shared().reset();
    auto r = std::make_shared<Recorder>();
    NSInvocationPtr inv = build(r, "nothing", {});
    NSInvocationMainThread::invokeOnMainThread(inv);
    EXPECT_EQ(r->plain, 0) << "queued, not run at once";
    MainRunLoop::shared().drain();
    EXPECT_EQ(r->plain, 1);
    EXPECT_TRUE(r->onMain);
    r->done = {};
    // The future comes from the fresh promise. The background call signals only through it, and
    // the test waits at most ten seconds.
    std::future<void> ran = r->done.get_future();
    NSInvocationMainThread::invokeInBackground(inv);
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The same invocation ran twice, once on the main loop and once in the background, so plain
    // goes from 1 to 2.
    EXPECT_EQ(r->plain, 2);
    EXPECT_FALSE(r->onMain);
    // A failure raised by the call is logged where it runs and ends nothing.
    LogCapture log;
    // fail throws an NSException. drain must not let it escape, and the captured log must hold its
    // reason.
    NSInvocationMainThread::invokeOnMainThread(build(r, "fail", {}));
    EXPECT_NO_THROW(MainRunLoop::shared().drain());
    EXPECT_TRUE(log.contains("it failed"));
}

TEST(VelmoraUtilities, DeleteContentsKeepsTheFolder) {
    TempDir dir, outside;
    LogCapture log;
    // The first call is on a freshly made, empty TempDir.
    VelmoraUtilities::deleteContentsOfDirectory(dir.path());
    EXPECT_TRUE(fs::is_directory(dir.path()));
    EXPECT_TRUE(log.lines().empty()) << "an empty folder: nothing to do, nothing logged";
    dir.write("a/b/c.txt", "c");
    dir.write("a/d.txt", "d");
    dir.write("e.txt", "e");
    outside.write("kept.txt", "k");
    // The link points at a second folder whose file must survive, so the link is removed rather
    // than followed.
    fs::create_directory_symlink(outside.path(), dir.file("link"));
    VelmoraUtilities::deleteContentsOfDirectory(dir.path());
    EXPECT_TRUE(fs::is_directory(dir.path()));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(fs::exists(outside.file("kept.txt"))) << "a link is removed, not followed";
    EXPECT_TRUE(log.lines().empty()) << "what went with its folder is no error";
    // A folder that does not exist logs nothing either.
    VelmoraUtilities::deleteContentsOfDirectory(dir.file("no-such-folder"));
    EXPECT_TRUE(log.lines().empty());
}

TEST(VelmoraUtilities, DeleteContentsLogsWhatCannotBeRemovedAndGoesOn) {
    // Permissions do not hold for root, so the folder is cleared as a user they hold for.
    UnprivilegedUser user;
    REQUIRE_UNPRIVILEGED_USER(user);
    const std::string dir = user.file("clear");
    fs::create_directories(dir + "/locked");
    std::ofstream(dir + "/locked/inside.txt") << "x";
    std::ofstream(dir + "/z.txt") << "z";
    user.handOver(dir);
    // With mode 0500 the owner can enter locked but cannot remove entries in it, so inside.txt
    // stays while z.txt goes.
    chmod((dir + "/locked").c_str(), 0500);
    UnprivilegedOutcome o = user.run([&] {
        LogCapture log;
        VelmoraUtilities::deleteContentsOfDirectory(dir);
        // The returned string becomes o.report, and an empty string means the error line was
        // logged.
        return log.contains("error deleting file: ") ? std::string() : std::string("nothing logged");
    });
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.report, "");
    EXPECT_TRUE(fs::exists(dir + "/locked/inside.txt"));
    EXPECT_FALSE(fs::exists(dir + "/z.txt")) << "what can go goes";
}

TEST(VelmoraUtilities, DocumentsFolderAndLocalTime) {
    TempDir home, config;
    {
        ScopedEnv homeVar("HOME", home.path()), configVar("XDG_CONFIG_HOME", config.path());
        // GLib caches the user special directories, so the cache is reloaded after HOME and
        // XDG_CONFIG_HOME change. With no user-dirs file in the fresh config folder, Documents
        // falls under HOME.
        g_reload_user_special_dirs_cache();
        EXPECT_EQ(VelmoraUtilities::pathToDocumentsFolder(), home.path() + "/Documents");
    }
    {
        // In POSIX TZ syntax, "<+02>-2" names a zone two hours east of UTC, so localTime is
        // expected about 7200 seconds ahead of NSDate::date, within one second.
        ScopedEnv tz("TZ", "<+02>-2");
        double ahead = VelmoraUtilities::localTime().timeIntervalSince1970() - NSDate::date().timeIntervalSince1970();
        EXPECT_NEAR(ahead, 7200, 1);
    }
    // Under UTC, localTime equals now within a second.
    ScopedEnv tz("TZ", "UTC");
    EXPECT_NEAR(VelmoraUtilities::localTime().timeIntervalSinceNow(), 0, 1);
}
