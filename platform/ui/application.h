// SPDX-License-Identifier: GPL-3.0-or-later
// The application: one per process, with its delegate's life cycle. A host
// (the GTK window or the headless one) runs it: launch, active, background and
// termination arrive as the host's window opens, gains focus and closes.
#pragma once

#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIApplication;

enum UIApplicationState : long {
    UIApplicationStateActive = 0,
    UIApplicationStateInactive = 1,
    UIApplicationStateBackground = 2
};

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(UIApplication&, const std::map<std::string, std::string>&) {
        return true;
    }
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
    // The window the delegate shows; it makes one at launch.
    UIWindowPtr window;
};

// What runs the application: shows its key window and feeds it until it ends.
class ApplicationHost {
public:
    virtual ~ApplicationHost() = default;
    virtual int run(UIApplication& application) = 0;
};

class UIApplication {
public:
    static UIApplication& sharedApplication();

    const std::shared_ptr<UIApplicationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> d) { delegate_ = std::move(d); }
    UIWindow* keyWindow() const { return UIWindow::keyWindow(); }
    const std::vector<std::string>& arguments() const { return arguments_; }
    // The interface stays portrait; the device may turn under it.
    UIInterfaceOrientation statusBarOrientation() const { return UIInterfaceOrientationPortrait; }

    // The launcher's answer: nothing when the link was opened, else why not.
    using URLOpenCompletion = std::function<void(const std::optional<std::string>& failure)>;
    // The host's launcher: it answers once, now or later, on any thread.
    using URLOpener = std::function<void(const std::string& url, URLOpenCompletion answer)>;
    // Links open outside the application through the host. A failure is logged
    // ("Could not open URL: reason"); the completion gets the answer on the main
    // queue, never before openURL returns.
    void openURL(const std::string& url, URLOpenCompletion completion = {});
    void setURLOpener(URLOpener opener) { urlOpener_ = std::move(opener); }

    // The life cycle, as the host sees it happen.
    bool launch(const std::vector<std::string>& arguments);
    void becomeActive();
    void resignActive();
    void enterBackground();
    void terminate();
    bool isTerminated() const { return terminated_; }
    // After terminate, before the screens go: the worker queues finish (the
    // delegate has asked long work to stop), then what they handed back to the
    // main queue and every timer are dropped, on the main thread, unrun.
    void finishPendingWork();

    // Tests: no delegate, not launched.
    void reset();

private:
    UIApplication() = default;
    std::shared_ptr<UIApplicationDelegate> delegate_;
    UIApplicationState state_ = UIApplicationStateInactive;
    std::vector<std::string> arguments_;
    URLOpener urlOpener_;
    bool terminated_ = false;
};

// Makes the application and its delegate, launches it and hands it to the host.
// With a main storyboard named, the delegate's window is made before the launch
// with that storyboard's initial controller as its root, as the bundle's
// settings have the platform do.
int UIApplicationMain(int argc, char* argv[],
                      const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate,
                      ApplicationHost& host, const std::string& mainStoryboardName = {});
