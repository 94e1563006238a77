// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/headless_host.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/testing/manual_clock.h"
#include "platform/ui/renderer.h"
#include "platform/ui/screen.h"

#include "platform/ui/image_picker_controller.h"

#include <cmath>
#include <deque>

// Pairs chooser openings with scripted answers in arrival order: whichever side comes first waits
// in its queue for the other.
class ScriptedPhotoChooser : public PhotoFileChooser {
public:
    using Done = std::function<void(const std::optional<std::string>&)>;
    void choosePhotoFile(Done done) override {
        waiting_.push_back(std::move(done));
        answerWhatCan();
    }
    void script(const std::optional<std::string>& path) {
        answers_.push_back(path);
        answerWhatCan();
    }

private:
    // Each matched pair is answered through the main queue, never inside choosePhotoFile or
    // script, so a test sees the answer only once it drains the queue.
    void answerWhatCan() {
        while (!waiting_.empty() && !answers_.empty()) {
            Done done = std::move(waiting_.front());
            std::optional<std::string> path = answers_.front();
            waiting_.pop_front();
            answers_.pop_front();
            dispatch_async(dispatch_get_main_queue(), [done, path] { done(path); });
        }
    }
    std::deque<Done> waiting_;
    std::deque<std::optional<std::string>> answers_;
};

// The screen is sized before the window takes its bounds, and the run loop is emptied before the
// manual clock starts at 1000, so nothing left by an earlier host runs here.
HeadlessHost::HeadlessHost(CGSize points, CGFloat scale) : scale_(scale) {
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, points.width, points.height));
    UIScreen::mainScreen().setScale(scale);
    MainRunLoop::shared().reset();
    useManualClock(1000);
    window_ = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    chooser_ = std::make_shared<ScriptedPhotoChooser>();
    UIImagePickerController::setPhotoFileChooser(chooser_);
    // The provider captures this; the destructor removes it. The answer is read when the request
    // comes, so a later scriptSaveDialog does not change a request already waiting.
    SaveFileDialog::setProvider([this](const SaveFileRequest& request, SaveFileDialog::Completion completion) {
        saveRequests_.push_back(request);
        std::optional<std::string> answer = saveAnswer_;
        MainRunLoop::shared().post([completion, answer] { completion(answer); });
    });
    // The answer comes later, as a desktop launcher's does.
    UIApplication::sharedApplication().setURLOpener(
        [this](const std::string& url, UIApplication::URLOpenCompletion answer) {
            openedURLs_.push_back(url);
            std::optional<std::string> failure;
            // No failure means the launcher opened the link; the scripted reason is given only
            // while opening is switched off.
            if (!opensURLs_) failure = urlFailure_;
            MainRunLoop::shared().post([answer, failure] { answer(failure); });
        });
}

// The chooser is removed only if it is still this host's, so a chooser set by another host stays
// in place; providers that capture this go before anything else is torn down.
HeadlessHost::~HeadlessHost() {
    if (UIImagePickerController::photoFileChooser() == chooser_) UIImagePickerController::setPhotoFileChooser(nullptr);
    SaveFileDialog::setProvider(nullptr);
    UIApplication::sharedApplication().setURLOpener(nullptr);
    dispatchWaitForAllQueues();
    if (window_) {
        window_->setRootViewController(nullptr);
        window_->setHidden(true);
    }
    window_.reset();
    // A screen that goes may start a last job (the mask editor hands its mask
    // back to be rendered): it ends here, not in the next test.
    dispatchWaitForAllQueues();
    // Dropping a timer may drop the last hold on a view whose animations then
    // post their completions: clear until nothing is left for the next test.
    MainRunLoop& loop = MainRunLoop::shared();
    loop.drain();
    // Each reset may drop views whose animations post more work; the loop repeats at most eight
    // times and stops once no event is scheduled (a negative wait).
    for (int i = 0; i < 8 && loop.secondsUntilNextEvent() >= 0; ++i) loop.reset();
    useRealClock();
    purgeRendererCache();
}

void HeadlessHost::showRootViewController(const UIViewControllerPtr& controller) {
    window_->setRootViewController(controller);
    window_->makeKeyAndVisible();
    layout();
    drainMainQueue();
}

int HeadlessHost::run(UIApplication& application) {
    // An application delegate's window replaces the host's own window, which is then dropped.
    if (auto d = application.delegate(); d && d->window) window_ = d->window;
    if (window_ && window_->isHidden()) window_->makeKeyAndVisible();
    application.becomeActive();
    layout();
    drainMainQueue();
    return 0;
}

// Timers that fall due run inside advanceClock; layout afterwards draws what they changed.
void HeadlessHost::advance(CFTimeInterval seconds) {
    advanceClock(seconds);
    layout();
}

void HeadlessHost::drainMainQueue() {
    MainRunLoop::shared().drain();
    layout();
}

void HeadlessHost::layout() {
    if (window_) prepareForDisplay(*window_, scale_);
}

// Laying out first lets the touch land on frames as they now are; the later touches of the same
// finger do not lay out again.
void HeadlessHost::touchDown(long finger, CGPoint p) {
    layout();
    window_->touchesBeganAt({{finger, p}});
    drainMainQueue();
}

void HeadlessHost::touchMove(long finger, CGPoint p) {
    window_->touchesMovedTo({{finger, p}});
    drainMainQueue();
}

void HeadlessHost::touchUp(long finger, CGPoint p) {
    window_->touchesEndedAt({{finger, p}});
    drainMainQueue();
}

// The finger stays down three frames, a twentieth of a second, before it lifts.
void HeadlessHost::tap(CGPoint p) {
    touchDown(1, p);
    advance(kFrame * 3);
    touchUp(1, p);
}

// Two taps of three frames each with six frames between them: the second finger lifts twelve
// frames, a fifth of a second, after the first goes down.
void HeadlessHost::doubleTap(CGPoint p) {
    tap(p);
    advance(kFrame * 6);
    tap(p);
}

void HeadlessHost::drag(CGPoint from, CGPoint to, CFTimeInterval duration, int steps) {
    if (steps < 1) steps = 1;
    touchDown(1, from);
    CGPoint p = from;
    for (int i = 1; i <= steps; ++i) {
        advance(duration / steps);
        double t = static_cast<double>(i) / steps;
        p = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
        touchMove(1, p);
    }
    touchUp(1, p);
}

void HeadlessHost::pinch(CGPoint c, CGFloat startDistance, CGFloat scale, CFTimeInterval duration, int steps) {
    if (steps < 1) steps = 1;
    auto fingers = [&](CGFloat d) {
        return std::vector<std::pair<long, CGPoint>>{{1, {c.x - d / 2, c.y}}, {2, {c.x + d / 2, c.y}}};
    };
    layout();
    window_->touchesBeganAt(fingers(startDistance));
    drainMainQueue();
    CGFloat d = startDistance;
    for (int i = 1; i <= steps; ++i) {
        advance(duration / steps);
        // With startDistance 100 and scale 2 over 10 steps the distance is 150 at step 5 and 200
        // at step 10; the fingers lift at the last distance.
        d = startDistance * (1 + (scale - 1) * static_cast<double>(i) / steps);
        window_->touchesMovedTo(fingers(d));
        drainMainQueue();
    }
    window_->touchesEndedAt(fingers(d));
    drainMainQueue();
}

// False without a window.
bool HeadlessHost::pressEscape() { return window_ && performEscapeInWindow(*window_); }

// Lays out first so the image shows the current frames.
UIImagePtr HeadlessHost::render() {
    layout();
    return renderViewToImage(*window_, scale_);
}

void HeadlessHost::scriptPhotoFileChoice(const std::optional<std::string>& path) { chooser_->script(path); }
