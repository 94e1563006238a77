// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate: the launch counter with its one review request,
// and the working size index kept across launches.
#pragma once

#include "platform/ui/application.h"

class AppDelegate : public UIApplicationDelegate {
public:
    bool applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                  const std::map<std::string, std::string>& options) override;
    void applicationWillTerminate(UIApplication& application) override;
    void DisplayReviewController();
};
