// SPDX-License-Identifier: GPL-3.0-or-later
// How much the scene in front of a camera changed since a reference frame:
// the mean absolute difference of 32 × 32 grey thumbnails, 0 (the same) to 1
// (black to white everywhere). Thumbnails average away sensor noise, so only
// a change of what is seen counts.
#pragma once

#include "platform/graphics/image.h"

#include <opencv2/core.hpp>

// A change above this is a new subject area: about a quarter of the picture
// replaced by something of a clearly other brightness, or a pan or a cut.
inline constexpr double kSubjectAreaChangeThreshold = 0.08;

class SceneChangeMeter {
public:
    // The next frame becomes the reference.
    void reset() { reference_.release(); }
    // The change of this frame from the reference; the first frame after a
    // reset is the reference and gives 0.
    double change(const CGImageRef& frame);

private:
    cv::Mat reference_;
};
