// SPDX-License-Identifier: GPL-3.0-or-later
// Mask feathering: the hard edge of the subject mask softened and hardened
// again into a narrow ramp, in byte 0 of every pixel.
#pragma once

#include <opencv2/core.hpp>

// Rewrites byte 0 of every pixel of the mask in place; the other bytes stay.
void featherMask(cv::Mat mask);
// The plain loops that define featherMask's bytes.
namespace scalar {
void featherMask(cv::Mat mask);
}   // namespace scalar
