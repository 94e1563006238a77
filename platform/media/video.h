// SPDX-License-Identifier: GPL-3.0-or-later
// The cameras' video, read through OpenCV's videoio in a module of its own:
// V4L2 webcams, and the video files the virtual camera plays. Debian builds
// videoio against FFmpeg and imgcodecs, and through them against some 140
// libraries (GDAL, poppler, HDF5, ICU, x265 ...) that the editor would map at
// start though only a webcam or a video needs them. The module is opened on
// the first call that does, once for the process, from a path fixed when the
// program was built or installed.
#pragma once

#include <string>

namespace cv {
class Mat;
}

// The module's entry points, resolved by name. They take OpenCV's and the
// standard library's types: the module is built with the program and shares
// its libopencv_core and libstdc++. None lets an OpenCV exception out.
struct SoftluneVideo;   // an open camera or video file
extern "C" {
// The V4L2 capture node /dev/video<index>, asked for width × height. Null
// when it cannot be opened: error then holds OpenCV's reason when it threw,
// and stays empty when it only refused.
using SoftluneVideoOpenCamera = SoftluneVideo* (*)(int index, int width, int height, std::string* error);
// A video file read through FFmpeg, the same way.
using SoftluneVideoOpenFile = SoftluneVideo* (*)(const char* path, std::string* error);
// The next frame as videoio gives it (BGR, grey or BGRA); false at the end,
// when the camera has gone, or when OpenCV throws.
using SoftluneVideoRead = bool (*)(SoftluneVideo* video, cv::Mat* frame);
// The frame rate the file gives, 0 when it gives none.
using SoftluneVideoFramesPerSecond = double (*)(SoftluneVideo* video);
// Back to the first frame.
using SoftluneVideoRewind = void (*)(SoftluneVideo* video);
using SoftluneVideoClose = void (*)(SoftluneVideo* video);
}

struct VideoEntryPoints {
    SoftluneVideoOpenCamera openCamera;
    SoftluneVideoOpenFile openFile;
    SoftluneVideoRead read;
    SoftluneVideoFramesPerSecond framesPerSecond;
    SoftluneVideoRewind rewind;
    SoftluneVideoClose close;
};

// The module's entry points, the module opened on the first call (thread
// safe). Null when it cannot be opened or lacks one of them; that is logged
// with the module's path and the loader's reason, and every call after gives
// null again, unless it was for want of memory: the next call then tries
// again.
const VideoEntryPoints* videoModule();

// Why the last videoModule call gave null: the module could not be mapped for
// want of memory, or it is missing or broken.
enum class VideoModuleFailure { none, memory, unusable };
VideoModuleFailure videoModuleFailure();

// Where videoModule looks: the build tree's module for a program in the build
// tree, else <the program's folder>/../lib/softlune/ as installed.
std::string videoModulePath();

// The next videoModule call opens the module at path instead (empty: where it
// belongs); a module opened before stays mapped. Only the test support sets
// one (platform/testing/video_module_path.h).
void overrideVideoModulePath(const std::string& path);
