// What the camera screen tells the screen that opened it.
#pragma once

#include "platform/graphics/image.h"

class AVCamDelegate {
public:
    virtual ~AVCamDelegate() = default;
    // A photo (upright) and its portrait matte (upright) or none, on the main queue.
    virtual void imageMade(const UIImagePtr& image, const UIImagePtr& portraitMask) = 0;
    // The camera was left without a photo.
    virtual void cancelPressed() = 0;
};
