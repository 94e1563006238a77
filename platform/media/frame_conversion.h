// SPDX-License-Identifier: GPL-3.0-or-later
// A frame as OpenCV's videoio reads it (blue, green, red; or grey, or with a
// fourth byte) turned into the RGB bitmap the capture layer hands on.
#pragma once

#include "platform/graphics/image.h"
#include "platform/media/video_stream.h"

#include <opencv2/core.hpp>

// Null when the matrix is empty or OpenCV refuses it.
CGImageRef rgbFrameFromMat(const cv::Mat& frame);
// The stream's next frame, RGB; false at its end or when the camera has gone.
bool readRgbFrame(VideoStream& stream, CGImageRef& frame);
