// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's share sheet: the platform's sheet without the two activities
// the application never offers, opening in Books and adding to Notes.
#pragma once

#include "platform/ui/activity_view_controller.h"

class CustomActivityController : public UIActivityViewController {
public:
    // initWithActivityItems:applicationActivities:
    CustomActivityController(std::vector<UIActivityItem> activityItems,
                             std::vector<UIActivityPtr> applicationActivities);

    std::vector<UIActivityPtr> _availableActivitiesForItems(const std::vector<UIActivityItem>& items) override;
    void viewDidLoad() override { UIActivityViewController::viewDidLoad(); }
    void viewWillAppear(bool animated) override;
    void didReceiveMemoryWarning() override { UIActivityViewController::didReceiveMemoryWarning(); }
    std::string className() const override { return "CustomActivityController"; }
};
