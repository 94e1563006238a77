#include "platform/ui/device.h"

UIDevice& UIDevice::currentDevice() {
    static UIDevice device;
    return device;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    if (generating_ == 0) return;
    // An observer may remove itself (or others) while it is told.
    auto observers = observers_;
    for (auto& [id, observer] : observers)
        if (observers_.count(id)) observer();
}

void UIDevice::turnClockwise() {
    switch (orientation_) {
    case UIDeviceOrientationPortrait: setOrientation(UIDeviceOrientationLandscapeRight); break;
    case UIDeviceOrientationLandscapeRight: setOrientation(UIDeviceOrientationPortraitUpsideDown); break;
    case UIDeviceOrientationPortraitUpsideDown: setOrientation(UIDeviceOrientationLandscapeLeft); break;
    default: setOrientation(UIDeviceOrientationPortrait); break;
    }
}

UIDevice::ObserverId UIDevice::addOrientationObserver(std::function<void()> observer) {
    ObserverId id = nextId_++;
    observers_[id] = std::move(observer);
    return id;
}

void UIDevice::reset() {
    idiom_ = UIUserInterfaceIdiomPhone;
    orientation_ = UIDeviceOrientationPortrait;
    generating_ = 0;
    observers_.clear();
}
