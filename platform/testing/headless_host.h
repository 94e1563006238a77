// SPDX-License-Identifier: GPL-3.0-or-later
// A host without a display: a window of a given size and scale, touches put in
// by hand (tap, drag, pinch), the run loop's clock moved by hand, and the
// screen drawn to an image. Tests and benchmarks use it.
#pragma once

#include "platform/ui/application.h"
#include "platform/ui/save_file_dialog.h"
#include "platform/ui/window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ScriptedPhotoChooser;

class HeadlessHost : public ApplicationHost {
public:
    // Sets the screen to the size and scale and the run loop to a manual clock.
    explicit HeadlessHost(CGSize points = {375, 667}, CGFloat scale = 2.0);
    ~HeadlessHost() override;

    const UIWindowPtr& window() const { return window_; }
    // Makes the controller the window's root and shows the window.
    void showRootViewController(const UIViewControllerPtr& controller);
    // For an application: its delegate's window becomes the one shown, then it turns active.
    int run(UIApplication& application) override;

    // The clock and the loop: advance runs every timer, animation and block that falls due.
    void advance(CFTimeInterval seconds);
    void drainMainQueue();
    // The layout and display passes.
    void layout();

    // Fingers, in window points. Each step of a gesture moves the clock by a frame.
    void touchDown(long finger, CGPoint p);
    void touchMove(long finger, CGPoint p);
    void touchUp(long finger, CGPoint p);
    void tap(CGPoint p);
    void doubleTap(CGPoint p);
    void drag(CGPoint from, CGPoint to, CFTimeInterval duration = 0.3, int steps = 10);
    // Two fingers either side of the centre, their distance from startDistance to startDistance × scale.
    void pinch(CGPoint centre, CGFloat startDistance, CGFloat scale, CFTimeInterval duration = 0.3, int steps = 10);
    // The Escape key, as the desktop window delivers it; whether something closed.
    bool pressEscape();

    UIImagePtr render();

    // The file chooser of the photo library: the test scripts its answers, a
    // path or none (cancelled), in order. An answer given before the chooser
    // opens waits for it; a chooser opened first waits for its answer. Answers
    // arrive on the main queue, as a dialog's would.
    void scriptPhotoFileChoice(const std::optional<std::string>& path);
    // The desktop's save dialog and URI launcher, scripted: every save request
    // is answered on the main queue with the scripted path (none: cancelled,
    // the default), and links "open" by being kept here; a launcher that cannot
    // open them answers with the reason a desktop without a handler gives.
    void scriptSaveDialog(std::optional<std::string> answer) { saveAnswer_ = std::move(answer); }
    const std::vector<SaveFileRequest>& saveDialogRequests() const { return saveRequests_; }
    void setOpensURLs(bool opens, std::string failure = "Operation not supported") {
        opensURLs_ = opens;
        urlFailure_ = std::move(failure);
    }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    static constexpr CFTimeInterval kFrame = 1.0 / 60;

private:
    UIWindowPtr window_;
    CGFloat scale_;
    std::shared_ptr<ScriptedPhotoChooser> chooser_;
    std::optional<std::string> saveAnswer_;
    std::vector<SaveFileRequest> saveRequests_;
    std::vector<std::string> openedURLs_;
    bool opensURLs_ = true;
    std::string urlFailure_;
};
