// SPDX-License-Identifier: GPL-3.0-or-later
// What the camera screen tells the screen that presented it: the photo it
// made (upright, scale 1) with its portrait matte or none, or that the user
// left without one. Both arrive on the main thread.
#pragma once

#include "platform/graphics/image.h"

class AVCamDelegate {
public:
    virtual ~AVCamDelegate() = default;
    virtual void imageMade(const UIImagePtr& image, const UIImagePtr& portraitMask) = 0;
    virtual void cancelPressed() = 0;
};
