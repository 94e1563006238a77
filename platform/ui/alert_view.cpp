// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/alert_view.h"

#include "platform/foundation/log.h"
#include "platform/ui/window.h"

UIAlertView::UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         const std::vector<std::string>& otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
    // With a cancel title, cancel takes index 0 and the others follow from 1. Without one,
    // cancelIndex_ stays -1 and the others start at 0.
    if (cancelButtonTitle) {
        cancelIndex_ = 0;
        titles_.push_back(*cancelButtonTitle);
    }
    titles_.insert(titles_.end(), otherButtonTitles.begin(), otherButtonTitles.end());
}

std::string UIAlertView::buttonTitleAtIndex(NSInteger index) const {
    // An out-of-range index gives an empty string.
    if (index < 0 || index >= numberOfButtons()) return {};
    return titles_[static_cast<size_t>(index)];
}

UIViewController* UIAlertView::topmostController() {
    UIWindow* window = UIWindow::keyWindow();
    UIViewController* top = window ? window->rootViewController().get() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController().get();
    return top;
}

bool UIAlertView::isVisible() const {
    auto alert = alert_.lock();
    // The alert counts as visible only while it is still alive and presented.
    return alert && alert->presentingViewController() != nullptr;
}

void UIAlertView::show() {
    UIViewController* top = topmostController();
    if (!top) {
        // Without a key window or a root controller, the alert is only logged and never shown.
        NSLog("No window to show the alert %@", message_);
        return;
    }
    auto alert = UIAlertController::alertControllerWithTitle(title_, message_, UIAlertControllerStyleAlert);
    // The alert holds this object through its actions while it shows.
    auto self = shared_from_this();
    for (NSInteger i = 0; i < numberOfButtons(); ++i) {
        alert->addAction(UIAlertAction::actionWithTitle(
            titles_[static_cast<size_t>(i)], i == cancelIndex_ ? UIAlertActionStyleCancel : UIAlertActionStyleDefault,
            [self, i](UIAlertAction&) {
                // The delegate is held weakly, so a click after the delegate is gone does nothing.
                if (auto d = self->delegate_.lock()) d->alertView(self.get(), i);
            }));
    }
    // alert_ is weak; the presenting controller owns the alert.
    alert_ = alert;
    top->presentViewController(alert, true);
}
