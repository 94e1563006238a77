// SPDX-License-Identifier: GPL-3.0-or-later
// A navigation controller: a stack of controllers under a bar with the top
// one's title, a back button to the one below, and the top one's bar buttons.
#pragma once

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A title and an action shown as the bar's right button. Changing the title or the enabled state
// calls onChange_, so the bar showing it redraws.
class UIBarButtonItem {
public:
    using Action = std::function<void(UIBarButtonItem* sender)>;
    UIBarButtonItem(std::string title, Action action) : title_(std::move(title)), action_(std::move(action)) {}
    // Holds the target weakly, so a press after the target is gone does nothing. The sender
    // reaches the method cast to S*.
    template <class T, class S>
    UIBarButtonItem(std::string title, const std::shared_ptr<T>& target, void (T::*action)(S*))
        : title_(std::move(title)) {
        std::weak_ptr<T> weak = target;
        action_ = [weak, action](UIBarButtonItem* sender) {
            if (auto t = weak.lock()) ((*t).*action)(static_cast<S*>(sender));
        };
    }

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) {
        title_ = t;
        changed();
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) {
        enabled_ = e;
        changed();
    }
    // A press does nothing while the item is disabled or has no action.
    void press() {
        if (enabled_ && action_) action_(this);
    }
    // The bar showing it listens, so it redraws the button.
    void setOnChange(std::function<void()> f) { onChange_ = std::move(f); }

private:
    void changed() {
        if (onChange_) onChange_();
    }
    std::string title_;
    Action action_;
    bool enabled_ = true;
    std::function<void()> onChange_;
};
using UIBarButtonItemPtr = std::shared_ptr<UIBarButtonItem>;

// The bar's contents for one controller. owner_ is a plain pointer, used both to find the fallback
// title and to find the navigation controller to redraw.
class UINavigationItem {
public:
    explicit UINavigationItem(UIViewController* owner) : owner_(owner) {}
    // The owner's title unless one is set here.
    std::string title() const;
    void setTitle(const std::string& t);
    const UIBarButtonItemPtr& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(UIBarButtonItemPtr item);
    bool hidesBackButton() const { return hidesBack_; }

private:
    void changed();
    UIViewController* owner_;
    std::string title_;
    // hasTitle_ tells a title set here apart from none, so setTitle("") hides the owner's title.
    bool hasTitle_ = false, hidesBack_ = false;
    UIBarButtonItemPtr right_;
};

// The stack is the list of child controllers, with the last one on top and shown under the bar.
class UINavigationController : public UIViewController {
public:
    explicit UINavigationController(UIViewControllerPtr root = nullptr);

    void pushViewController(const UIViewControllerPtr& controller, bool animated);
    UIViewControllerPtr popViewControllerAnimated(bool animated);
    const UIViewControllerPtr& topViewController() const;

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    const std::shared_ptr<UIView>& navigationBar();
    // The bar's parts, for the bar's owner and tests.
    const std::shared_ptr<UIButton>& backButton() {
        // Calling navigationBar first creates the parts, so these never return empty pointers,
        // even before the view loads.
        navigationBar();
        return back_;
    }
    const std::shared_ptr<UILabel>& titleLabel() {
        navigationBar();
        return title_;
    }

    void refreshBar();
    // Escape is the back button, while it shows.
    bool accessibilityPerformEscape() override;
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    std::string className() const override { return "UINavigationController"; }

    static constexpr CGFloat kBarHeight = 44;
    static constexpr CFTimeInterval kTransitionDuration = 0.3;

private:
    CGRect contentFrame() const;
    void transition(const UIViewControllerPtr& from, const UIViewControllerPtr& to, bool push, bool animated,
                    std::function<void()> after);
    // content_ holds the top child's view and sits under the bar.
    UIViewPtr content_;
    std::shared_ptr<UIView> bar_;
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UIButton> back_, right_;
    bool barHidden_ = false;
    // True from the start of a transition until its finish; push and pop are ignored meanwhile.
    bool transitioning_ = false;
};
