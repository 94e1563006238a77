// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/navigation_controller.h"

#include "platform/ui/screen.h"
#include "platform/ui/window.h"

// A title set here wins, even an empty one; without one it falls back to the owning controller's
// title. For example, with no title set here and an owner titled "Inbox", the result is "Inbox".
// With no owner, title_ is returned even if it was never set.
std::string UINavigationItem::title() const { return hasTitle_ || !owner_ ? title_ : owner_->title(); }
void UINavigationItem::setTitle(const std::string& t) {
    title_ = t;
    hasTitle_ = true;
    // changed() asks the owner's navigation controller to redraw the bar, so a new title on the
    // item that is shown appears at once.
    changed();
}
void UINavigationItem::setRightBarButtonItem(UIBarButtonItemPtr item) {
    right_ = std::move(item);
    changed();
}
// This does nothing when there is no owner or the owner has no navigation controller. refreshBar
// itself returns early until the bar exists.
void UINavigationItem::changed() {
    if (owner_)
        if (auto* nav = owner_->navigationController()) nav->refreshBar();
}

// The root becomes the only child, the bottom of the stack. Its view is installed only when
// loadView runs. A null root leaves the stack empty.
UINavigationController::UINavigationController(UIViewControllerPtr root) {
    if (root) addChildViewController(root);
}

// Builds a white, screen-sized view. A clipping content view fills it, and the bar is added after
// the content view so that the bar lies above it.
void UINavigationController::loadView() {
    auto v = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    v->setBackgroundColor(UIColor::whiteColor());
    // content_ starts at the full bounds; viewDidLayoutSubviews later moves it below the bar
    // through contentFrame.
    content_ = std::make_shared<UIView>(v->bounds());
    content_->setClipsToBounds(true);
    v->addSubview(content_);
    setView(v);
    // navigationBar() creates bar_ on first use; without this call bar_ would still be empty when
    // it is added as a subview.
    navigationBar();
    v->addSubview(bar_);
    // Only the top controller's view goes in. Controllers beneath stay out of the view tree until
    // a pop brings one back. A push made before loading skipped didMoveToParentViewController, so
    // the top gets it here.
    if (auto top = childViewControllers().empty() ? nullptr : childViewControllers().back()) {
        top->view()->setFrame(content_->bounds());
        content_->addSubview(top->view());
        top->didMoveToParentViewController(this);
    }
    refreshBar();
}

// Builds the bar, the title label and the back and right buttons once; later calls return the same
// bar. The right button looks up the top controller's item at press time, so refreshBar never has
// to rebind actions when the top changes.
const std::shared_ptr<UIView>& UINavigationController::navigationBar() {
    if (bar_) return bar_;
    bar_ = std::make_shared<UIView>(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, kBarHeight));
    bar_->setBackgroundColor(UIColor(0.97, 0.97, 0.97, 1));
    title_ = std::make_shared<UILabel>();
    title_->setTextAlignment(NSTextAlignmentCenter);
    title_->setFont(UIFont::boldSystemFontOfSize(17));
    back_ = UIButton::buttonWithType(UIButtonTypeSystem);
    right_ = UIButton::buttonWithType(UIButtonTypeSystem);
    back_->addAction([this](UIControl*) { popViewControllerAnimated(true); }, UIControlEventTouchUpInside);
    right_->addAction(
        [this](UIControl*) {
            auto top = topViewController();
            if (top && top->navigationItem().rightBarButtonItem()) top->navigationItem().rightBarButtonItem()->press();
        },
        UIControlEventTouchUpInside);
    bar_->addSubview(title_);
    bar_->addSubview(back_);
    bar_->addSubview(right_);
    return bar_;
}

// The function-local null pointer gives a lasting reference to return when the stack is empty.
const UIViewControllerPtr& UINavigationController::topViewController() const {
    static const UIViewControllerPtr none;
    return childViewControllers().empty() ? none : childViewControllers().back();
}

// Gives the area under the bar. Before the view loads, the screen bounds are used. For example,
// bounds of 320×568 with the bar showing give (0, 44, 320, 524); with the bar hidden the full
// bounds are returned.
CGRect UINavigationController::contentFrame() const {
    CGRect b =
        isViewLoaded() ? const_cast<UINavigationController*>(this)->view()->bounds() : UIScreen::mainScreen().bounds();
    if (barHidden_) return b;
    return CGRectMake(0, kBarHeight, b.size.width, b.size.height - kBarHeight);
}

// Redraws the bar from the current stack and top item. A hidden bar is also moved to y = -44, so
// the animated path of setNavigationBarHidden slides it away.
void UINavigationController::refreshBar() {
    if (!bar_) return;
    CGFloat w = isViewLoaded() ? view()->bounds().size.width : bar_->bounds().size.width;
    bar_->setFrame(CGRectMake(0, barHidden_ ? -kBarHeight : 0, w, kBarHeight));
    bar_->setHidden(barHidden_);
    auto top = topViewController();
    const auto& stack = childViewControllers();
    title_->setText(top ? top->navigationItem().title() : std::string());
    // The title spans the space between two 90-point margins kept for the buttons. With w = 320 it
    // sits at x = 90 with width 140; the width never goes below 0.
    title_->setFrame(CGRectMake(90, 0, std::max(0.0, w - 180), kBarHeight));
    bool showBack = stack.size() > 1 && top && !top->navigationItem().hidesBackButton();
    back_->setHidden(!showBack);
    if (showBack) {
        // The back button names the controller beneath the top, as in "‹ Inbox", or reads "‹ Back"
        // when that title is empty.
        std::string previous = stack[stack.size() - 2]->navigationItem().title();
        back_->setTitle("‹ " + (previous.empty() ? std::string("Back") : previous), UIControlStateNormal);
        back_->setFrame(CGRectMake(8, 0, 82, kBarHeight));
    }
    auto item = top ? top->navigationItem().rightBarButtonItem() : nullptr;
    right_->setHidden(!item);
    if (item) {
        // The item's change callback is set again on every refresh, so later setTitle or
        // setEnabled calls on the shown item redraw this bar. The weak pointer makes the callback
        // do nothing once this controller is gone.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        item->setOnChange([weak] {
            if (auto self = std::static_pointer_cast<UINavigationController>(weak.lock())) self->refreshBar();
        });
        right_->setTitle(item->title(), UIControlStateNormal);
        right_->setEnabled(item->isEnabled());
        // The right button sits 90 points from the right edge, 82 wide; with w = 320 it starts at
        // x = 230.
        right_->setFrame(CGRectMake(w - 90, 0, 82, kBarHeight));
    }
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    // Returns early only when nothing changes and the bar already exists. The flag is stored even
    // before the view loads, so loadView and later layouts use it.
    if (hidden == barHidden_ && bar_) return;
    barHidden_ = hidden;
    if (!isViewLoaded()) return;
    // The bar, the top view and content_ are changed in one block, so an animation moves them
    // together.
    auto apply = [this] {
        refreshBar();
        if (auto top = topViewController())
            top->view()->setFrame(CGRectMake(0, 0, contentFrame().size.width, contentFrame().size.height));
        content_->setFrame(contentFrame());
    };
    if (animated)
        UIView::animateWithDuration(0.2, apply);
    else
        apply();
}

void UINavigationController::viewDidLayoutSubviews() {
    // Keeps content_ under the bar on every layout. The top view is resized only while it actually
    // sits in content_.
    content_->setFrame(contentFrame());
    if (auto top = topViewController(); top && top->isViewLoaded() && top->view()->superview() == content_.get())
        top->view()->setFrame(content_->bounds());
    refreshBar();
}

void UINavigationController::viewWillAppear(bool animated) {
    // Appearance events go only to the top child, the one on screen.
    if (auto top = topViewController()) top->beginAppearanceTransition(true, animated);
}
void UINavigationController::viewDidAppear(bool) {
    if (auto top = topViewController()) top->endAppearanceTransition();
}
void UINavigationController::viewWillDisappear(bool animated) {
    if (auto top = topViewController()) top->beginAppearanceTransition(false, animated);
}
void UINavigationController::viewDidDisappear(bool) {
    if (auto top = topViewController()) top->endAppearanceTransition();
}

// Shared by push and pop. The incoming view is added and the bar refreshed to the new top before
// any animation. Appearance transitions run only while this controller is on screen. finish
// removes the outgoing view, clears transitioning_ and then runs after.
void UINavigationController::transition(const UIViewControllerPtr& from, const UIViewControllerPtr& to, bool push,
                                        bool animated, std::function<void()> after) {
    bool onScreen = isAppeared();
    CGRect frame = content_->bounds();
    if (onScreen) {
        to->beginAppearanceTransition(true, animated);
        if (from) from->beginAppearanceTransition(false, animated);
    }
    to->view()->setFrame(frame);
    content_->addSubview(to->view());
    refreshBar();
    auto finish = [this, from, to, onScreen, after](bool) {
        if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
        if (onScreen) {
            to->endAppearanceTransition();
            if (from) from->endAppearanceTransition();
        }
        transitioning_ = false;
        if (after) after();
    };
    transitioning_ = true;
    // Without animation, or with no outgoing controller (the first push), finish runs right away.
    if (!animated || !from) {
        finish(true);
        return;
    }
    CGFloat w = frame.size.width;
    // On a push the incoming view starts one width to the right; on a pop it starts a third of a
    // width to the left. With w = 320, a push starts at x = 320 and moves the old view to about
    // -106.7.
    UIView::performWithoutAnimation([&] { to->view()->setFrame(CGRectOffset(frame, push ? w : -w / 3, 0)); });
    // On a pop the leaving view is put in front, so it slides off over the one being revealed.
    if (!push) content_->bringSubviewToFront(from->view().get());
    UIView::animateWithDuration(
        kTransitionDuration, 0, 0,
        [&] {
            to->view()->setFrame(frame);
            from->view()->setFrame(CGRectOffset(frame, push ? -w / 3 : w, 0));
        },
        finish);
}

void UINavigationController::pushViewController(const UIViewControllerPtr& controller, bool animated) {
    // A null controller, or any push during a transition, is ignored. Before the view loads the
    // controller only joins the stack, and loadView installs the top later.
    // didMoveToParentViewController waits for the transition's end and is skipped if the
    // controller is gone by then.
    if (!controller || transitioning_) return;
    auto from = topViewController();
    addChildViewController(controller);
    if (!isViewLoaded()) return;
    std::weak_ptr<UIViewController> weak = controller;
    transition(from, controller, true, animated, [this, weak] {
        if (auto c = weak.lock()) c->didMoveToParentViewController(this);
    });
}

UIViewControllerPtr UINavigationController::popViewControllerAnimated(bool animated) {
    const auto& stack = childViewControllers();
    // At least two controllers are needed, so the root is never popped. The top leaves the stack
    // before the transition, so refreshBar already sees the new top. Returns the popped
    // controller, or null when nothing was popped.
    if (stack.size() < 2 || transitioning_) return nullptr;
    UIViewControllerPtr from = stack.back();
    UIViewControllerPtr to = stack[stack.size() - 2];
    from->willMoveToParentViewController(nullptr);
    from->removeFromParentViewController();
    if (isViewLoaded()) transition(from, to, false, animated, {});
    return from;
}

bool UINavigationController::accessibilityPerformEscape() {
    const auto& stack = childViewControllers();
    // Refuses whenever the back button would be hidden. Otherwise it reports whether the pop
    // happened, which is false during a transition.
    if (stack.size() < 2 || stack.back()->navigationItem().hidesBackButton()) return false;
    return popViewControllerAnimated(true) != nullptr;
}
