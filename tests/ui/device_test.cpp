// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/notification.h"
#include "platform/ui/device.h"

#include <gtest/gtest.h>

#include <vector>

// Turns reach the notification centre only while some caller generates them.
TEST(Device, TurnsArePostedWhileNotificationsAreGenerated) {
    UIDevice& device = UIDevice::currentDevice();
    // The device is one shared instance, so it is reset here and again at the end; neither its
    // starting orientation nor its notification state then depends on other tests.
    device.reset();
    std::vector<long> heard;
    // Only the address of owner is used, as the token that removeObserver takes back at the end.
    int owner = 0;
    NSNotificationCenter::defaultCenter().addObserver(&owner, UIDeviceOrientationDidChangeNotification, &device,
                                                      [&](const NSNotification& n) {
                                                          EXPECT_EQ(n.object, &device);
                                                          heard.push_back(device.orientation());
                                                      });
    // No caller has begun generating yet, so this turn changes the orientation without posting,
    // and heard stays empty.
    device.turnClockwise();
    EXPECT_TRUE(heard.empty());

    // Generation is counted: two begins need two ends. The post after the first end is still
    // heard, and only the one after the second end is dropped.
    device.beginGeneratingDeviceOrientationNotifications();
    device.beginGeneratingDeviceOrientationNotifications();
    // After the earlier silent turn, this second clockwise turn lands on PortraitUpsideDown, the
    // first value heard.
    device.turnClockwise();
    device.setOrientation(UIDeviceOrientationPortraitUpsideDown);   // no change, no post
    device.endGeneratingDeviceOrientationNotifications();
    device.setOrientation(UIDeviceOrientationFaceUp);
    device.endGeneratingDeviceOrientationNotifications();
    device.setOrientation(UIDeviceOrientationPortrait);
    EXPECT_EQ(heard, (std::vector<long>{UIDeviceOrientationPortraitUpsideDown, UIDeviceOrientationFaceUp}));

    NSNotificationCenter::defaultCenter().removeObserver(&owner);
    device.reset();
}
