// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/scene_change.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr int kThumbnailSide = 32;

cv::Mat greyThumbnail(const CGImage& cg) {
    int channels = static_cast<int>(cg.bytesPerPixel());
    // The Mat wraps the frame's pixels with their row stride and copies nothing.
    cv::Mat in(static_cast<int>(cg.height()), static_cast<int>(cg.width()), CV_8UC(channels),
               const_cast<uint8_t*>(cg.data()), cg.bytesPerRow());
    cv::Mat grey;
    if (channels == 1)
        grey = in;
    else
        cv::cvtColor(in, grey, channels == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    cv::Mat thumb;
    cv::resize(grey, thumb, cv::Size(kThumbnailSide, kThumbnailSide), 0, 0, cv::INTER_AREA);
    return thumb;
}

}   // namespace

double SceneChangeMeter::change(const CGImageRef& frame) {
    if (!frame || frame->width() == 0 || frame->height() == 0) return 0;
    int channels = static_cast<int>(frame->bytesPerPixel());
    if (channels != 1 && channels != 3 && channels != 4) return 0;
    cv::Mat thumb = greyThumbnail(*frame);
    // The reference is kept until reset, so each later frame is compared with that first one, not
    // with the frame before it.
    if (reference_.empty()) {
        reference_ = thumb;
        return 0;
    }
    cv::Mat diff;
    cv::absdiff(thumb, reference_, diff);
    // The mean of the 1024 differences, scaled to 0..1: if every thumbnail pixel differs by 51,
    // the change is 51 / 255 = 0.2.
    return cv::mean(diff)[0] / 255.0;
}
