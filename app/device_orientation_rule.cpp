// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/device_orientation_rule.h"

#include "platform/foundation/log.h"
#include "platform/ui/device.h"

// Only the first notification records initialOrientation as the last one followed. It is swallowed
// if the device still stands that way; otherwise it goes on to the checks below.
bool shouldFollowDeviceOrientation(long o, long initialOrientation, bool& isFirstNotification, long& lastOrientation) {
    if (isFirstNotification) {
        isFirstNotification = false;
        lastOrientation = initialOrientation;
        if (o == initialOrientation) {
            NSLog("initial orientations");
            return false;
        }
    }
    NSLog("orientationDidChangeNotificationReceived interfaceOrientation=%ld", o);
    // Face up or down returns before lastOrientation changes. So portrait, then face up, then
    // portrait again does not turn.
    if (o == UIDeviceOrientationFaceUp || o == UIDeviceOrientationFaceDown) {
        NSLog("(interfaceOrientation==UIDeviceOrientationFaceUp), ignore");
        return false;
    }
    if (o == lastOrientation) {
        NSLog("interfaceOrientation=lastinterfaceOrientation ignore");
        return false;
    }
    lastOrientation = o;
    return true;
}
