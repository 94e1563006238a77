// SPDX-License-Identifier: GPL-3.0-or-later
// The boxes of detections drawn in green over a copy of the photo: shown
// while masking runs, and behind the mask editor.
#pragma once

#include "masking/detection.h"
#include "platform/graphics/image.h"

#include <opencv2/core.hpp>

#include <vector>

// Draws every box as a 2-pixel outline on the matrix it takes over and hands it back.
cv::Mat drawDetections(cv::Mat&& image, std::vector<Detection> list, const cv::Scalar& colour);
// A copy of the matrix with the boxes of detections; the matrix is not changed.
// Reads (both): detections.
UIImagePtr drawDetectionsOnCopy(const cv::Mat& image);
// A grey copy of the image with the boxes of detections in green; nil for nil.
UIImagePtr drawDetectionsGreyPreview(const UIImagePtr& image);
