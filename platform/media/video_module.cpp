// SPDX-License-Identifier: GPL-3.0-or-later
// The camera video module: every use of OpenCV's videoio, behind the entry
// points platform/media/video.h names. It links none of our layers.
#include "platform/media/video.h"

#include <opencv2/videoio.hpp>

#define SOFTLUNE_VIDEO_EXPORT extern "C" __attribute__((visibility("default")))

struct SoftluneVideo {
    cv::VideoCapture capture;
};

namespace {

SoftluneVideo* opened(SoftluneVideo* video) {
    if (video->capture.isOpened()) return video;
    delete video;
    return nullptr;
}

}   // namespace

SOFTLUNE_VIDEO_EXPORT SoftluneVideo* softlune_video_open_camera(int index, int width, int height, std::string* error) {
    auto* video = new SoftluneVideo;
    try {
        if (!video->capture.open(index, cv::CAP_V4L2)) return opened(video);
        // As large as the camera gives at a usable rate.
        video->capture.set(cv::CAP_PROP_FRAME_WIDTH, width);
        video->capture.set(cv::CAP_PROP_FRAME_HEIGHT, height);
    } catch (const cv::Exception& e) {
        *error = e.what();
        delete video;
        return nullptr;
    }
    return video;
}

SOFTLUNE_VIDEO_EXPORT SoftluneVideo* softlune_video_open_file(const char* path, std::string* error) {
    auto* video = new SoftluneVideo;
    try {
        if (!video->capture.open(path, cv::CAP_FFMPEG)) return opened(video);
    } catch (const cv::Exception& e) {
        *error = e.what();
        delete video;
        return nullptr;
    }
    return video;
}

SOFTLUNE_VIDEO_EXPORT bool softlune_video_read(SoftluneVideo* video, cv::Mat* frame) {
    try {
        return video->capture.read(*frame);
    } catch (const cv::Exception&) {
        return false;
    }
}

SOFTLUNE_VIDEO_EXPORT double softlune_video_frames_per_second(SoftluneVideo* video) {
    try {
        return video->capture.get(cv::CAP_PROP_FPS);
    } catch (const cv::Exception&) {
        return 0;
    }
}

SOFTLUNE_VIDEO_EXPORT void softlune_video_rewind(SoftluneVideo* video) {
    try {
        video->capture.set(cv::CAP_PROP_POS_FRAMES, 0);
    } catch (const cv::Exception&) {
        // The next read then gives the end, as a broken file does.
    }
}

SOFTLUNE_VIDEO_EXPORT void softlune_video_close(SoftluneVideo* video) {
    if (!video) return;
    try {
        video->capture.release();
    } catch (const cv::Exception&) {
        // The capture's own destructor would swallow it too.
    }
    delete video;
}
