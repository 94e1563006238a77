// SPDX-License-Identifier: GPL-3.0-or-later
// The device: a phone by default (tests may ask for a pad), and its physical
// orientation, which the host turns. While the device generates orientation
// notifications, each change is posted to the default notification centre as
// UIDeviceOrientationDidChangeNotification, with the device as its object.
#pragma once

#include <atomic>
#include <string>

// Values as the platform numbers them.
enum UIUserInterfaceIdiom : long {
    UIUserInterfaceIdiomUnspecified = -1,
    UIUserInterfaceIdiomPhone = 0,
    UIUserInterfaceIdiomPad = 1,
};
enum UIDeviceOrientation : long {
    UIDeviceOrientationUnknown = 0,
    UIDeviceOrientationPortrait = 1,
    UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3,
    UIDeviceOrientationLandscapeRight = 4,
    UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};
inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class UIDevice {
public:
    static UIDevice& currentDevice();

    UIUserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { idiom_ = idiom; }
    // The capture layer offers what the system's code asks of iOS 13 (the
    // portrait matte and the photo quality prioritisation).
    std::string systemVersion() const { return "13.0"; }
    std::string model() const { return idiom_ == UIUserInterfaceIdiomPad ? "iPad" : "iPhone"; }

    // Safe to read from any thread: the camera reads it off the main thread.
    UIDeviceOrientation orientation() const { return orientation_.load(); }
    // The host turns the device; the change is posted while notifications are generated.
    void setOrientation(UIDeviceOrientation orientation);
    // The next orientation in a quarter turn clockwise (portrait, landscape right,
    // upside down, landscape left): the host's keyboard shortcut.
    void turnClockwise();

    // Nested: notifications flow while any caller has begun and not ended.
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications() {
        if (generating_ > 0) --generating_;
    }

    // Tests: back to a portrait phone that generates no notifications.
    void reset();

private:
    UIDevice() = default;
    UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiomPhone;
    std::atomic<UIDeviceOrientation> orientation_{UIDeviceOrientationPortrait};
    int generating_ = 0;
};
