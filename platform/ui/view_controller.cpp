// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/view_controller.h"

#include "platform/foundation/log.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/window.h"

#include <algorithm>

UIViewController::UIViewController() = default;

// Clears the raw back pointers that children, the presented controller and the view hold to this
// controller; the view's pointer is cleared only if it still names this controller.
UIViewController::~UIViewController() {
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
}

// Loads the view lazily: loadView may set one; if it leaves none, a plain screen-sized view is
// set. viewDidLoad runs once, after view_ exists.
const UIViewPtr& UIViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<UIView>(UIScreen::mainScreen().bounds()));
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(UIViewPtr view) {
    // The old view's controller pointer is dropped only if it still names this one, so a view
    // claimed by another controller keeps its owner.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

void UIViewController::loadView() {
    if (loader_) {
        // A copy keeps the callable alive for the whole call, even if it replaces loader_.
        auto loader = loader_;
        loader(*this);
        return;
    }
    auto v = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    v->setBackgroundColor(UIColor::whiteColor());
    setView(v);
}

void UIViewController::addChildViewController(const UIViewControllerPtr& child) {
    // Null, self and a current child are ignored, so adding twice never duplicates an entry in
    // children_.
    if (!child || child.get() == this || child->parent_ == this) return;
    // Holds the child while its old parent erases it; that list may have held its only owner.
    auto keep = child;
    if (child->parent_) child->removeFromParentViewController();
    // Only willMoveToParentViewController is sent here; didMoveToParentViewController is not
    // called by this method.
    child->willMoveToParentViewController(this);
    child->parent_ = this;
    children_.push_back(child);
}

void UIViewController::removeFromParentViewController() {
    UIViewController* parent = parent_;
    if (!parent) return;
    // Erasing from the parent's list may drop the last owner, so this keeps the controller alive
    // to the end of the method.
    auto keep = shared_from_this();
    auto& kids = parent->children_;
    kids.erase(std::remove(kids.begin(), kids.end(), keep), kids.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

UINavigationController* UIViewController::navigationController() const {
    // Starts at the parent, so a navigation controller never finds itself; the nearest one up the
    // chain wins.
    for (UIViewController* c = parent_; c; c = c->parent_)
        if (auto* nav = dynamic_cast<UINavigationController*>(c)) return nav;
    return nullptr;
}

UIPopoverPresentationController* UIViewController::popoverPresentationController() {
    if (!popover_) popover_ = std::make_unique<UIPopoverPresentationController>();
    return popover_.get();
}

void UIViewController::setTitle(const std::string& title) {
    title_ = title;
    // The bar is refreshed so a pushed controller's new title shows at once.
    if (auto* nav = navigationController()) nav->refreshBar();
}

UINavigationItem& UIViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_unique<UINavigationItem>(this);
    return *navigationItem_;
}

void UIViewController::performSegueWithIdentifier(const std::string& identifier, const void* sender) {
    if (!storyboard_) {
        NSLog("Receiver (%@) has no segue with identifier '%@'", description(), identifier);
        return;
    }
    auto segue = storyboard_->segueFrom(*this, identifier);
    if (!segue) {
        NSLog("Receiver (%@) has no segue with identifier '%@'", description(), identifier);
        return;
    }
    // Keeps this controller alive through prepareForSegue and the push or presentation that may
    // replace its owners.
    auto keep = shared_from_this();
    UIStoryboardSegue s(identifier, keep, segue->destination);
    prepareForSegue(s, sender);
    // A push segue outside any navigation controller falls back to a presentation.
    if (segue->push) {
        if (auto* nav = navigationController()) {
            nav->pushViewController(segue->destination, true);
            return;
        }
    }
    presentViewController(segue->destination, true);
}

void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = shared_from_this();
    appearanceAnimated_ = animated;
    // Appearing starts only from Disappeared or Disappearing, and disappearing only from Appeared
    // or Appearing; a repeated call changes no state but still overwrites the animated flag.
    if (appearing && (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing)) {
        appearance_ = Appearance::Appearing;
        // The view is loaded before viewWillAppear so the callback can use it.
        view();
        viewWillAppear(animated);
    } else if (!appearing && (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing)) {
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
}

void UIViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    // Finishes whichever transition is under way, passing the animated flag saved by begin; with
    // none under way nothing is called.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    }
}

void UIViewController::viewWillMoveToWindow(UIWindow* window) {
    // Moving onto or off a window starts an unanimated transition only from a settled state, so
    // transitions already begun by a container are left alone.
    if (window && appearance_ == Appearance::Disappeared) {
        automaticTransition_ = true;
        beginAppearanceTransition(true, false);
    } else if (!window && appearance_ == Appearance::Appeared) {
        automaticTransition_ = true;
        beginAppearanceTransition(false, false);
    }
}

void UIViewController::viewDidMoveToWindow(UIWindow*) {
    // The flag makes this end only the transition viewWillMoveToWindow began.
    if (!automaticTransition_) return;
    automaticTransition_ = false;
    endAppearanceTransition();
}

std::string UIViewController::description() const {
    return stringWithFormat("<%@: %p>", className(), static_cast<const void*>(this));
}

// Walks up from the view itself and returns the first controller found on a view or its
// superviews, or null.
UIViewController* controllerOwningView(const UIView* view) {
    for (const UIView* v = view; v; v = v->superview())
        if (v->viewController()) return v->viewController();
    return nullptr;
}
