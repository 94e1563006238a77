// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/device.h"

#include "platform/foundation/notification.h"
#include "platform/media/capture_photo_output.h"

// A function-local static, so every caller shares one device, built on first use through the
// private default constructor.
UIDevice& UIDevice::currentDevice() {
    static UIDevice device;
    return device;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
    // exchange stores the new value and returns the old one in one atomic step, so setting the
    // orientation the device already has does nothing: no capture update and no notification.
    if (orientation_.exchange(orientation) == orientation) return;
    setCaptureDeviceOrientation(orientation);   // the camera is in the same body
    // The capture orientation follows even when nobody has begun generating notifications; only
    // the post depends on the count.
    if (generating_ == 0) return;
    NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceOrientationDidChangeNotification, this);
}

void UIDevice::turnClockwise() {
    switch (orientation_.load()) {
    case UIDeviceOrientationPortrait: setOrientation(UIDeviceOrientationLandscapeRight); break;
    case UIDeviceOrientationLandscapeRight: setOrientation(UIDeviceOrientationPortraitUpsideDown); break;
    case UIDeviceOrientationPortraitUpsideDown: setOrientation(UIDeviceOrientationLandscapeLeft); break;
    // Landscape left goes back to portrait, and so do Unknown, FaceUp and FaceDown, which have no
    // place in the cycle.
    default: setOrientation(UIDeviceOrientationPortrait); break;
    }
}

void UIDevice::reset() {
    idiom_ = UIUserInterfaceIdiomPhone;
    orientation_ = UIDeviceOrientationPortrait;
    // Assigning orientation_ directly bypasses setOrientation, so the capture orientation is set
    // here explicitly and nothing is posted.
    setCaptureDeviceOrientation(UIDeviceOrientationPortrait);
    generating_ = 0;
}
