// SPDX-License-Identifier: GPL-3.0-or-later
// Subject mask assembly: GrabCut inside every box of detections on a reduced,
// contrast-stretched and posterised copy of the photo, merged by a per-pixel
// minimum and scaled back to the photo's size.
#pragma once

#include "masking/detection.h"

#include <opencv2/core.hpp>

#include <vector>

// The subject mask of a CV_8UC4 photo: CV_8UC3 of its size, channel 0 is 0 on
// the subject and 255 elsewhere, channels 1 and 2 are 0. The photo's pixels
// may be rewritten when it needs no reduction. An empty or other matrix gives
// an empty mask and a message. Reads: detections. Writes: sharedGrabCutManager.
cv::Mat makeSubjectMask(cv::Mat image);

// The merged mask of the working image's size, one GrabCut per record, through
// sharedGrabCutManager. A working image that is not CV_8UC4 gives an empty
// matrix and a message.
cv::Mat grabCutDetections(const std::vector<Detection>& list, const cv::Mat& image, const cv::Mat& personMask,
                          bool usePerson, float scale);

// Contrast stretch about 127 and posterisation to multiples of the levels, in
// place, on the first three bytes of every pixel.
void contrastPosterize(cv::Mat image, int levels, float contrast);

// Byte 0 of the destination becomes the smaller of both inside the rectangle.
void minMaskInRect(const cv::Mat& source, cv::Mat destination, cv::Rect rect);
