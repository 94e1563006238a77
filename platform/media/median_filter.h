// SPDX-License-Identifier: GPL-3.0-or-later
// The median filter chain: a picture source feeding a 3×3 median filter whose
// frame is read back as an image. It stands for the phone's GPU filter chain
// and runs on the processor; a chain is built, used once and dropped.
#pragma once

#include "platform/graphics/image.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class GPUImageMedianFilter {
public:
    // Keeps the next frame so that imageFromCurrentFramebuffer can read it.
    void useNextFrameForImageCapture() { captureNext_ = true; }
    // The kept frame, upright, one pixel a point, scale 1; null without one.
    UIImagePtr imageFromCurrentFramebuffer() const { return captured_; }

    // A frame from the source: CV_8UC4, red, green, blue, a fourth byte.
    void newFrame(const cv::Mat& frame);

private:
    bool captureNext_ = false;
    UIImagePtr captured_;
};

class GPUImagePicture {
public:
    explicit GPUImagePicture(UIImagePtr image) : image_(std::move(image)) {}
    void addTarget(std::shared_ptr<GPUImageMedianFilter> target) { targets_.push_back(std::move(target)); }
    // Draws the picture upright at its size in points and hands it to the targets.
    void processImage();

private:
    UIImagePtr image_;
    std::vector<std::shared_ptr<GPUImageMedianFilter>> targets_;
};
