// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/custom_activity_controller.h"

#include "platform/foundation/log.h"

#include <string_view>

namespace {

// Activity types left out of the sheet. They are compared by exact string against each activity's
// type.
constexpr std::string_view kHiddenTypes[] = {"com.apple.UIKit.activity.OpenInIBooks",
                                             "com.apple.mobilenotes.SharingExtension"};

// The line comes before the sheet is made, as the initialiser logs before it calls on.
std::vector<UIActivityItem> loggedItems(std::vector<UIActivityItem> items) {
    NSLog("initWithActivityItems");
    return items;
}

}   // namespace

CustomActivityController::CustomActivityController(std::vector<UIActivityItem> activityItems,
                                                   std::vector<UIActivityPtr> applicationActivities)
    : UIActivityViewController(loggedItems(std::move(activityItems)), std::move(applicationActivities)) {}

// Filters the platform's list for these items and keeps its order. An activity with no type is
// kept, and one whose type matches any entry in kHiddenTypes is dropped.
std::vector<UIActivityPtr> CustomActivityController::_availableActivitiesForItems(
    const std::vector<UIActivityItem>& items) {
    NSLog("_availableActivitiesForItems>>>");
    std::vector<UIActivityPtr> kept;
    for (const UIActivityPtr& activity : UIActivityViewController::_availableActivitiesForItems(items)) {
        std::optional<UIActivityType> type = activity->activityType();
        bool hidden = false;
        for (std::string_view t : kHiddenTypes) hidden = hidden || (type && *type == t);
        if (!hidden) kept.push_back(activity);
    }
    return kept;
}

// Adds only a log line before the platform's own appearance handling.
void CustomActivityController::viewWillAppear(bool animated) {
    NSLog("viewWillAppear>>>>>>>>>>>>>>>>>>");
    UIActivityViewController::viewWillAppear(animated);
}
