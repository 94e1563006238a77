// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/detection_drawing.h"

#include "engine/image_bridge.h"

#include <opencv2/imgproc.hpp>

namespace {
// Green in the matrices' red-green-blue order; a fourth byte drawn becomes 0,
// which no image shows.
const cv::Scalar kBoxColour(0, 255, 0, 0);
}   // namespace

// The matrix is moved in, so the caller's matrix ends empty and the outlines go into the pixels m
// now holds; list is a by-value copy, so detections is copied on each call.
cv::Mat drawDetections(cv::Mat&& image, std::vector<Detection> list, const cv::Scalar& colour) {
    cv::Mat m = std::move(image);
    image.release();
    for (const Detection& d : list) cv::rectangle(m, d.box, colour, 2, cv::LINE_8, 0);
    return m;
}

UIImagePtr drawDetectionsOnCopy(const cv::Mat& image) {
    if (image.empty()) return nullptr;
    // The clone takes the drawing, leaving the caller's matrix as it was.
    cv::Mat copy = drawDetections(image.clone(), detections, kBoxColour);
    return uiImageFromMat(copy);
}

UIImagePtr drawDetectionsGreyPreview(const UIImagePtr& image) {
    cv::Mat m = matFromUIImage(image);
    if (m.empty()) return nullptr;
    cv::Mat grey;
    // Going to grey and back gives three equal channels, so the green outlines stand out.
    cv::cvtColor(m, grey, cv::COLOR_RGB2GRAY);
    cv::cvtColor(grey, m, cv::COLOR_GRAY2RGB);
    m = drawDetections(std::move(m), detections, kBoxColour);
    return uiImageFromMat(m);
}
