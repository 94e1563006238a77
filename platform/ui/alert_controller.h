// SPDX-License-Identifier: GPL-3.0-or-later
// Alerts and action sheets: a title, a message and a row of actions; a tap on
// an action dismisses the alert and then runs the action's handler. Escape,
// and for an action sheet a tap on the dimmed screen beside it, is the cancel
// action.
#pragma once

#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum UIAlertControllerStyle : long { UIAlertControllerStyleActionSheet = 0, UIAlertControllerStyleAlert = 1 };
enum UIAlertActionStyle : long {
    UIAlertActionStyleDefault = 0,
    UIAlertActionStyleCancel = 1,
    UIAlertActionStyleDestructive = 2
};

class UIAlertAction {
public:
    using Handler = std::function<void(UIAlertAction&)>;
    static std::shared_ptr<UIAlertAction> actionWithTitle(std::string title, UIAlertActionStyle style,
                                                          Handler handler = {});
    UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    const std::string& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    void run() {
        if (handler_) handler_(*this);
    }

private:
    std::string title_;
    UIAlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};
using UIAlertActionPtr = std::shared_ptr<UIAlertAction>;

class UIAlertController : public UIViewController {
public:
    static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::string title, std::string message,
                                                                       UIAlertControllerStyle style);
    UIAlertController(std::string title, std::string message, UIAlertControllerStyle style);

    void addAction(const UIAlertActionPtr& action) {
        if (action) actions_.push_back(action);
    }
    const std::vector<UIAlertActionPtr>& actions() const { return actions_; }
    const std::string& message() const { return message_; }
    UIAlertControllerStyle preferredStyle() const { return style_; }
    // What a tap on the action's button does; the first choice counts, later ones are ignored.
    void selectAction(size_t index);
    // The cancel action's index, none when the alert has no cancel action.
    std::optional<size_t> cancelActionIndex() const;
    bool accessibilityPerformEscape() override;

    void loadView() override;
    std::string className() const override { return "UIAlertController"; }

private:
    std::string message_;
    UIAlertControllerStyle style_;
    std::vector<UIAlertActionPtr> actions_;
    bool chosen_ = false;
};
