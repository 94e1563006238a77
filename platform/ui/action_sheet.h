// SPDX-License-Identifier: GPL-3.0-or-later
// The older action sheet: a title and a column of buttons (a destructive one
// first when given, the other buttons in order, the cancel button last) that
// tells its delegate which button was clicked. It stands on the alert
// controller: shown from a view's controller, as a popover from a rectangle on
// a pad. A tap beside the popover counts as the cancel button.
#pragma once

#include "platform/ui/alert_controller.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIActionSheet;

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    // actionSheet:clickedButtonAtIndex:
    virtual void actionSheet(UIActionSheet* sheet, NSInteger buttonIndex) = 0;
};

class UIActionSheet : public std::enable_shared_from_this<UIActionSheet> {
public:
    UIActionSheet(std::string title, std::weak_ptr<UIActionSheetDelegate> delegate,
                  std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                  const std::vector<std::string>& otherButtonTitles);

    const std::string& title() const { return title_; }
    NSInteger tag() const { return tag_; }
    void setTag(NSInteger tag) { tag_ = tag; }
    std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIActionSheetDelegate> d) { delegate_ = std::move(d); }

    NSInteger numberOfButtons() const { return static_cast<NSInteger>(titles_.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(NSInteger index) const;
    // -1 when the sheet has none.
    NSInteger cancelButtonIndex() const { return cancelIndex_; }
    NSInteger destructiveButtonIndex() const { return destructiveIndex_; }

    // Presents the sheet from the controller that holds the view.
    void showInView(const UIViewPtr& view);
    // On a pad a popover pointing at the rectangle of the view; elsewhere as showInView.
    void showFromRect(CGRect rect, const UIViewPtr& view, bool animated);
    bool isVisible() const;

    // The controller that shows the sheet, while it does.
    std::shared_ptr<UIAlertController> alertController() const { return alert_.lock(); }

private:
    void present(const UIViewPtr& view, const CGRect* rect, bool animated);
    void report(NSInteger index);

    std::string title_;
    std::weak_ptr<UIActionSheetDelegate> delegate_;
    std::vector<std::string> titles_;
    NSInteger cancelIndex_ = -1, destructiveIndex_ = -1;
    NSInteger tag_ = 0;
    bool reported_ = false;
    // The alert holds the sheet through its actions, not the other way round,
    // so the pair goes when the presentation ends.
    std::weak_ptr<UIAlertController> alert_;
};
