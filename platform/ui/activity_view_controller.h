// SPDX-License-Identifier: GPL-3.0-or-later
// The share sheet: the items (texts and images) and the activities that can act
// on them, the system's first, then the application's own, one row each under
// a Cancel row. A picked activity runs once the sheet has gone; the completion
// handler hears which one ran and whether it finished (none, when the sheet
// was cancelled or closed from beside its popover). A missing image among the
// items is refused with an NSException, as the platform's arrays refuse one.
#pragma once

#include "platform/ui/activity.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UIActivityViewController : public UIViewController {
public:
    using CompletionWithItemsHandler = std::function<void(std::optional<UIActivityType> type, bool completed)>;

    // initWithActivityItems:applicationActivities:
    UIActivityViewController(std::vector<UIActivityItem> activityItems,
                             std::vector<UIActivityPtr> applicationActivities);

    const std::vector<UIActivityItem>& activityItems() const { return items_; }
    const std::vector<UIActivityPtr>& applicationActivities() const { return applicationActivities_; }
    void setCompletionWithItemsHandler(CompletionWithItemsHandler h) { completion_ = std::move(h); }

    // The activities offered for the items: the system's that can act on them,
    // then the application's that can. Asked once, when the sheet's view loads.
    virtual std::vector<UIActivityPtr> _availableActivitiesForItems(const std::vector<UIActivityItem>& items);
    // What the sheet shows (empty until its view loads).
    const std::vector<UIActivityPtr>& shownActivities() const { return shown_; }

    // What a tap on a row does: the sheet goes, then the activity runs.
    void selectActivity(size_t index);
    void cancel();
    bool accessibilityPerformEscape() override {
        cancel();
        return true;
    }

    void loadView() override;
    void viewDidDisappear(bool animated) override;
    std::string className() const override { return "UIActivityViewController"; }

private:
    std::vector<UIActivityItem> items_;
    std::vector<UIActivityPtr> applicationActivities_;
    std::vector<UIActivityPtr> shown_;
    CompletionWithItemsHandler completion_;
    bool picked_ = false;
};
