// SPDX-License-Identifier: GPL-3.0-or-later
// The last step of every render, composing the rendered image with the photo
// through the mask, and the source brightness that calibrates the star pass.
#pragma once

#include <opencv2/core.hpp>

// Blends overlay into base where the mask's first byte says (255: overlay,
// 0: base); the first three bytes of each pixel, never the fourth. Refusals are
// reported on standard output and leave base unchanged.
void blendThroughMask(cv::Mat& base, const cv::Mat& overlay, const cv::Mat& mask);
// The plain loop over all rows that defines blendThroughMask's bytes.
namespace scalar {
void blendThroughMask(cv::Mat& base, const cv::Mat& overlay, const cv::Mat& mask);
}   // namespace scalar

// Mean of (R + G + B) / 3 over every 11th pixel, into meanBrightness.
void CalcStar(const cv::Mat& image);
