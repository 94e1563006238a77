// SPDX-License-Identifier: GPL-3.0-or-later
// One open camera or video file, read through the camera video module
// (platform/media/video.h), which it opens on the first open call.
#pragma once

#include "platform/media/video.h"

#include <string>

class VideoStream {
public:
    enum class OpenResult {
        opened,
        refused,    // the camera or file cannot be opened; error holds OpenCV's reason when it gave one
        noModule,   // the module cannot be loaded (its log line says why); error says so in a few words
    };

    VideoStream() = default;
    ~VideoStream() { release(); }
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // Either closes what was open first.
    OpenResult openCamera(int index, int width, int height, std::string& error);
    OpenResult openFile(const std::string& path, std::string& error);

    // False when nothing is open, as at the end.
    bool read(cv::Mat& frame);
    double framesPerSecond();
    void rewind();
    void release();

private:
    template <class Open>
    OpenResult openWith(std::string& error, Open open);

    const VideoEntryPoints* module_ = nullptr;
    SoftluneVideo* video_ = nullptr;
};
