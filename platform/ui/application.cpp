// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/application.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

// A function-local static gives one instance per process, built on the first call. The constructor
// is private, so this is the only way to reach the application.
UIApplication& UIApplication::sharedApplication() {
    static UIApplication app;
    return app;
}

void UIApplication::openURL(const std::string& url, URLOpenCompletion completion) {
    // Wraps the caller's completion so that every answer gets the same handling: one from the
    // host's opener, or the missing-opener case below. A failure is logged, and the completion is
    // posted to the main queue. Because dispatch_async posts rather than runs, the completion
    // never runs inside openURL, even when the answer comes back synchronously.
    URLOpenCompletion answer = [url, completion = std::move(completion)](const std::optional<std::string>& failure) {
        if (failure) NSLog("Could not open %@: %@", url, *failure);
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion, failure] { completion(failure); });
    };
    // With no launcher the failure is answered at once. It still reaches the caller's completion
    // only later, on the main queue.
    if (!urlOpener_) {
        answer(std::string("no program to open it"));
        return;
    }
    urlOpener_(url, std::move(answer));
}

// Clearing terminated_ lets a relaunch after terminate become active again. The state starts
// Inactive. Without a delegate the launch succeeds; otherwise the delegate's answer decides, and
// false makes UIApplicationMain return 1.
bool UIApplication::launch(const std::vector<std::string>& arguments) {
    arguments_ = arguments;
    terminated_ = false;
    state_ = UIApplicationStateInactive;
    if (!delegate_) return true;
    return delegate_->applicationDidFinishLaunchingWithOptions(*this, {});
}

void UIApplication::becomeActive() {
    // A repeated activation is ignored, so the delegate hears didBecomeActive once per change. A
    // terminated application never becomes active again.
    if (state_ == UIApplicationStateActive || terminated_) return;
    state_ = UIApplicationStateActive;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
}

void UIApplication::resignActive() {
    // Only an active application resigns; from Inactive or Background this tells the delegate
    // nothing.
    if (state_ != UIApplicationStateActive) return;
    state_ = UIApplicationStateInactive;
    if (delegate_) delegate_->applicationWillResignActive(*this);
}

void UIApplication::enterBackground() {
    // Resigning first means an active application's delegate hears willResignActive before
    // didEnterBackground.
    resignActive();
    if (state_ == UIApplicationStateBackground) return;
    state_ = UIApplicationStateBackground;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
}

void UIApplication::terminate() {
    // Termination runs at most once. It passes through enterBackground, so an active application's
    // delegate sees resign, background and willTerminate, in that order.
    if (terminated_) return;
    enterBackground();
    terminated_ = true;
    if (delegate_) delegate_->applicationWillTerminate(*this);
}

void UIApplication::finishPendingWork() {
    dispatchWaitForAllQueues();
    // A dropped block may hold the last reference to something whose end posts
    // again: clear until nothing is left.
    MainRunLoop& loop = MainRunLoop::shared();
    // Each reset drops everything pending, but a dropped block's destructor may post again, so the
    // loop repeats while an event remains. A negative time means nothing is left. The cap of eight
    // rounds stops a chain that keeps reposting from hanging termination.
    for (int i = 0; i < 8 && loop.secondsUntilNextEvent() >= 0; ++i) loop.reset();
}

void UIApplication::reset() {
    delegate_.reset();
    state_ = UIApplicationStateInactive;
    arguments_.clear();
    urlOpener_ = nullptr;
    terminated_ = false;
}

int UIApplicationMain(int argc, char* argv[],
                      const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate,
                      ApplicationHost& host, const std::string& mainStoryboardName) {
    UIApplication& app = UIApplication::sharedApplication();
    std::vector<std::string> args(argv, argv + argc);
    app.setDelegate(makeDelegate ? makeDelegate() : nullptr);
    // The storyboard window is made only when there is a delegate to hold it. A storyboard without
    // an initial controller is logged, and the window gets a null root.
    if (!mainStoryboardName.empty() && app.delegate()) {
        auto root = UIStoryboard::storyboardWithName(mainStoryboardName)->instantiateInitialViewController();
        if (!root) NSLog("The storyboard %@ has no initial view controller", mainStoryboardName);
        auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        window->setRootViewController(root);
        app.delegate()->window = window;
    }
    // The launch comes after the window is attached, so the delegate's launch method already finds
    // its window set.
    if (!app.launch(args)) return 1;
    return host.run(app);
}
