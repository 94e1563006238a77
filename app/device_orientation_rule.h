// SPDX-License-Identifier: GPL-3.0-or-later
// The rule by which a screen that turns its content follows the device: not
// at the first notification when the device is still as the screen started,
// not face up or down, not to the orientation it already follows.
#pragma once

// Logs the notification and any reason not to turn. On a turn, the device's
// orientation becomes the last one followed.
bool shouldFollowDeviceOrientation(long orientation, long initialOrientation, bool& isFirstNotification,
                                   long& lastOrientation);
