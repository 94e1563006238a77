// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/video_stream.h"

template <class Open>
VideoStream::OpenResult VideoStream::openWith(std::string& error, Open open) {
    // Whatever was open is closed first, so a failed open leaves the stream empty.
    release();
    module_ = videoModule();
    if (!module_) {
        // Memory is told apart because videoModule tries again after it, while other failures stay
        // final.
        error = videoModuleFailure() == VideoModuleFailure::memory
                    ? "there is not enough memory for the camera video module"
                    : "the camera video module cannot be loaded";
        return OpenResult::noModule;
    }
    video_ = open(*module_);
    return video_ ? OpenResult::opened : OpenResult::refused;
}

VideoStream::OpenResult VideoStream::openCamera(int index, int width, int height, std::string& error) {
    return openWith(error, [&](const VideoEntryPoints& m) { return m.openCamera(index, width, height, &error); });
}

VideoStream::OpenResult VideoStream::openFile(const std::string& path, std::string& error) {
    return openWith(error, [&](const VideoEntryPoints& m) { return m.openFile(path.c_str(), &error); });
}

// video_ is set only after module_ was loaded, so a non-null video_ always has module_ to call.
bool VideoStream::read(cv::Mat& frame) { return video_ && module_->read(video_, &frame); }

double VideoStream::framesPerSecond() { return video_ ? module_->framesPerSecond(video_) : 0; }

void VideoStream::rewind() {
    if (video_) module_->rewind(video_);
}

void VideoStream::release() {
    if (video_) module_->close(video_);
    // Clearing video_ makes a second release, and the destructor's, do nothing.
    video_ = nullptr;
}
