// SPDX-License-Identifier: GPL-3.0-or-later
// The input of the render benchmarks: the bundled sample photo resized, three
// bytes a pixel as a loaded JPEG holds it, its stars found as the editor finds
// them, and a subject mask as the editor makes it (three channels, an ellipse
// kept sharp in the middle).
#pragma once

#include "engine/compositing.h"
#include "engine/image_bridge.h"
#include "platform/foundation/bundle.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>

struct BenchPhoto {
    UIImagePtr photo, mask;
    int width, height;
};

// height 0 keeps the sample's proportions; program names the caller in the
// message when the bundle has no sample.
inline BenchPhoto makeBenchPhoto(int width, int height, const char* program) {
    auto path = NSBundle::mainBundle().pathForResource("sample", "jpg");
    if (!path) {
        std::fprintf(stderr, "%s: no sample.jpg in the bundle %s\n", program,
                     NSBundle::mainBundle().bundlePath().c_str());
        std::exit(1);
    }
    cv::Mat rgba = matFromUIImage(UIImage::imageWithContentsOfFile(*path));
    if (height <= 0) height = width * rgba.rows / rgba.cols;
    cv::Mat big, rgb;
    cv::resize(rgba, big, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(big, rgb, cv::COLOR_RGBA2RGB);
    CalcStar(rgb);
    cv::Mat mask(height, width, CV_8UC3, cv::Scalar(255, 0, 0));
    cv::ellipse(mask, cv::Point(width / 2, height / 2), cv::Size(width / 6, height / 3), 0, 0, 360, cv::Scalar(0, 0, 0),
                cv::FILLED);
    return {uiImageFromMat(rgb), uiImageFromMat(mask), width, height};
}
