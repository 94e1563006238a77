// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/frame_conversion.h"

#include <opencv2/imgproc.hpp>

CGImageRef rgbFrameFromMat(const cv::Mat& frame) {
    // An empty matrix gives null without calling OpenCV.
    if (frame.empty()) return nullptr;
    cv::Mat rgb;
    try {
        // One channel is grey and four is BGRA; any other count goes to the BGR conversion, and an
        // OpenCV refusal is caught and gives null.
        if (frame.channels() == 1)
            cv::cvtColor(frame, rgb, cv::COLOR_GRAY2RGB);
        else if (frame.channels() == 4)
            cv::cvtColor(frame, rgb, cv::COLOR_BGRA2RGB);
        else
            cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
        // convertTo keeps values and saturates, so a 16-bit 300 becomes 255.
        if (rgb.depth() != CV_8U) rgb.convertTo(rgb, CV_8U);
    } catch (const cv::Exception&) {
        return nullptr;
    }
    return CGImage::createCopy(rgb.cols, rgb.rows, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, rgb.data, rgb.step);
}

bool readRgbFrame(VideoStream& stream, CGImageRef& frame) {
    cv::Mat read;
    if (!stream.read(read)) return false;
    // frame is overwritten even when conversion fails, with null.
    frame = rgbFrameFromMat(read);
    return frame != nullptr;
}
