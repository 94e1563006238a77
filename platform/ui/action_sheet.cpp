// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/action_sheet.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/device.h"

namespace {

// Hears the sheet go, so a popover closed from beside it reports the cancel
// button. The presenter lets the alert go once it is dismissed, after a chosen
// action has run, so the check at its end sees whether one did.
class ActionSheetAlert : public UIAlertController {
public:
    // gone runs once the alert itself goes.
    ActionSheetAlert(std::string title, std::function<void()> gone)
        : UIAlertController(std::move(title), std::string(), UIAlertControllerStyleActionSheet),
          gone_(std::move(gone)) {}
    // Posted, not called, so the check runs on the main loop after the dismissal that let the
    // alert go, and after a chosen action has already reported.
    ~ActionSheetAlert() override {
        if (gone_) MainRunLoop::shared().post(std::move(gone_));
    }

private:
    std::function<void()> gone_;
};

}   // namespace

// Button order is destructive first, then the others, then cancel: with destructive "Delete",
// others {"Copy"} and cancel "Cancel", Delete is 0, Copy 1 and Cancel 2, so cancelIndex_ is 2.
UIActionSheet::UIActionSheet(std::string title, std::weak_ptr<UIActionSheetDelegate> delegate,
                             std::optional<std::string> cancelButtonTitle,
                             std::optional<std::string> destructiveButtonTitle,
                             const std::vector<std::string>& otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
    if (destructiveButtonTitle) {
        destructiveIndex_ = 0;
        titles_.push_back(*destructiveButtonTitle);
    }
    titles_.insert(titles_.end(), otherButtonTitles.begin(), otherButtonTitles.end());
    if (cancelButtonTitle) {
        cancelIndex_ = static_cast<NSInteger>(titles_.size());
        titles_.push_back(*cancelButtonTitle);
    }
}

// Indexes below zero or at numberOfButtons and above give an empty title.
std::string UIActionSheet::buttonTitleAtIndex(NSInteger index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return titles_[static_cast<size_t>(index)];
}

void UIActionSheet::showInView(const UIViewPtr& view) { present(view, nullptr, true); }

void UIActionSheet::showFromRect(CGRect rect, const UIViewPtr& view, bool animated) { present(view, &rect, animated); }

// Visible only while the alert still exists and is presented.
bool UIActionSheet::isVisible() const {
    auto alert = alert_.lock();
    return alert && alert->presentingViewController() != nullptr;
}

// Without a controller owning the view the sheet logs and is not shown; showing a sheet that is
// already visible does nothing. reported_ is cleared so each presentation can report once.
void UIActionSheet::present(const UIViewPtr& view, const CGRect* rect, bool animated) {
    UIViewController* owner = view ? controllerOwningView(view.get()) : nullptr;
    if (!owner) {
        NSLog("Action sheet %@ has no view to show in", title_);
        return;
    }
    if (isVisible()) return;
    reported_ = false;
    auto self = shared_from_this();
    // The alert's closures hold the sheet; when it goes without any button reported, the cancel
    // index is reported, and nothing is reported when the sheet has no cancel button.
    auto alert = std::make_shared<ActionSheetAlert>(title_, [self] {
        if (!self->reported_ && self->cancelIndex_ >= 0) self->report(self->cancelIndex_);
    });
    // Each button's style follows its index, so cancel and destructive keep their roles in the
    // alert.
    for (NSInteger i = 0; i < numberOfButtons(); ++i) {
        UIAlertActionStyle style = i == cancelIndex_        ? UIAlertActionStyleCancel
                                   : i == destructiveIndex_ ? UIAlertActionStyleDestructive
                                                            : UIAlertActionStyleDefault;
        alert->addAction(UIAlertAction::actionWithTitle(titles_[static_cast<size_t>(i)], style,
                                                        [self, i](UIAlertAction&) { self->report(i); }));
    }
    // Only a popover alert gets a source; without a rectangle it points at the whole view's
    // bounds.
    if (alert->modalPresentationStyle() == UIModalPresentationPopover) {
        auto* popover = alert->popoverPresentationController();
        popover->setSourceView(view);
        popover->setSourceRect(rect ? *rect : view->bounds());
    }
    // Kept weakly, so the alert alone keeps the pair alive while it is presented.
    alert_ = alert;
    owner->presentViewController(alert, animated);
}

// keep holds the sheet while the delegate runs, which may drop its last hold; reported_ is set
// first so the alert's going does not also report cancel.
void UIActionSheet::report(NSInteger index) {
    auto keep = shared_from_this();
    reported_ = true;
    if (auto d = delegate()) d->actionSheet(this, index);
}
