// SPDX-License-Identifier: GPL-3.0-or-later
// The state of one GrabCut segmentation (label mask and the two colour
// models) and the conversions around it. The subject mask assembly runs one
// box after another through the manager in use, sharedGrabCutManager
// (masking/masking_state.h).
#pragma once

#include "masking/masking_state.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <opencv2/core.hpp>

#include <memory>

class GrabCutManager {
public:
    // Four-channel 8-bit matrix of the image's size in points (rows = height).
    cv::Mat cvMatFromUIImage(const UIImagePtr& image);
    // One-channel 8-bit matrix of the image's size in points.
    cv::Mat cvMatGrayFromUIImage(const UIImagePtr& image);
    // Seeds mask from a painted mask image at its pixel size: opaque white
    // becomes GC_FGD, opaque black GC_BGD, other labels stay. Returns mask.
    cv::Mat cvMatMaskerFromUIImage(const UIImagePtr& image);
    // Grey image for one byte a pixel, RGB otherwise; no alpha.
    UIImagePtr UIImageFromCVMat(const cv::Mat& matrix);
    // mask at the source's size, GC_PR_BGD, and GC_PR_FGD inside the region
    // wherever the source is above 50.
    void matToMask(const cv::Mat& source, cv::Rect roi);
    // The labels of mask as colours (channel 0 is 0 for GC_BGD and GC_PR_FGD).
    cv::Mat maskImageToMatrix(CGSize size);
    // The labels as white background and opaque black foreground.
    cv::Mat resultMaskToMatrix(CGSize size);
    // Every label GC_PR_BGD and both models 0; empty matrices stay empty.
    void resetManager();
    UIImagePtr doGrabCut(const UIImagePtr& image, CGRect rect, int iterationCount);
    // GrabCut of one box on a CV_8UC3 image into mask; failures are logged.
    void doGrabCutCV(const cv::Mat& image, cv::Rect box, int iterationCount, bool EXIST_PERSON);
    UIImagePtr doGrabCutWithMask(const UIImagePtr& image, const UIImagePtr& maskImage, int iterationCount);

    cv::Mat mask;      // CV_8UC1 labels of the working image
    cv::Mat bgModel;   // 1 × 65 doubles once GrabCut has run
    cv::Mat fgModel;
};
