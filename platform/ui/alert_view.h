// SPDX-License-Identifier: GPL-3.0-or-later
// The older alert: a title, a message and its buttons (the cancel button
// first, index 0, then the others), shown over whatever the key window shows
// now, and a delegate, if any, told which button was clicked.
#pragma once

#include "platform/ui/alert_controller.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIAlertView;

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    // alertView:clickedButtonAtIndex:
    virtual void alertView(UIAlertView* alert, NSInteger buttonIndex) = 0;
};

class UIAlertView : public std::enable_shared_from_this<UIAlertView> {
public:
    UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                std::optional<std::string> cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    NSInteger numberOfButtons() const { return static_cast<NSInteger>(titles_.size()); }
    std::string buttonTitleAtIndex(NSInteger index) const;
    NSInteger cancelButtonIndex() const { return cancelIndex_; }
    NSInteger tag() const { return tag_; }
    void setTag(NSInteger tag) { tag_ = tag; }

    // Presented by the topmost controller of the key window; nothing without one.
    void show();
    bool isVisible() const;
    std::shared_ptr<UIAlertController> alertController() const { return alert_.lock(); }

    // The controller on top of the key window: its root's last presented one.
    static UIViewController* topmostController();

private:
    std::string title_, message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    std::vector<std::string> titles_;
    NSInteger cancelIndex_ = -1;
    NSInteger tag_ = 0;
    std::weak_ptr<UIAlertController> alert_;
};
