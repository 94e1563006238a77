// SPDX-License-Identifier: GPL-3.0-or-later
// The camera video module, in a program that links the media layer and not
// videoio, as the editor does: videoio is mapped only once a camera needs it
// (a photo played as a camera never does), and a module that cannot be
// loaded leaves no camera, with a log line naming the module and why.
#include "platform/foundation/sanitizer.h"
#include "platform/media/video.h"
#include "platform/media/virtual_camera.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/video_module_path.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos) return true;
    return false;
}

// A photo only FFmpeg reads here (any picture that is not HEIC or a plain PNG).
std::string writeJpeg(const TempDir& dir) {
    const std::string path = dir.file("photo.jpg");
    cv::Mat picture(24, 32, CV_8UC3, cv::Scalar(40, 120, 200));
    return cv::imwrite(path, picture) ? path : "";
}

std::string writePng(const TempDir& dir) {
    const std::string path = dir.file("photo.png");
    cv::Mat picture(24, 32, CV_8UC3, cv::Scalar(40, 120, 200));
    return cv::imwrite(path, picture) ? path : "";
}

// The first frame one of the cameras gives.
bool readsAFrame(const std::vector<AVCaptureDevicePtr>& devices) {
    if (devices.empty()) return false;
    const std::shared_ptr<CaptureFrameSource>& source = devices[0]->frameSource();
    std::string error;
    if (source->open(error) != CaptureFrameSource::OpenResult::Opened) return false;
    CGImageRef frame;
    const bool read = source->read(frame) && frame;
    source->close();
    return read;
}

uint64_t mappedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

}   // namespace

// First in the program: the module is loaded in a child alone, so the
// process has not mapped it before.
TEST(VideoModuleLoading, ModuleThatCannotBeMappedForWantOfMemoryIsTriedAgain) {
    if (kAddressSanitized) GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
    TempDir dir;
    const std::string jpeg = writeJpeg(dir);
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(mapped("libopencv_videoio")) << "a test before this one loaded the module";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
        const rlim_t unlimited = limit.rlim_cur;
        // Room for the call, not for the hundred-odd libraries behind videoio.
        limit.rlim_cur = mappedBytes() + (32u << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
        {
            LogCapture log;
            if (!makeVirtualCameraDevices(jpeg).empty()) ::_exit(1);
            if (videoModuleFailure() != VideoModuleFailure::memory) ::_exit(2);
            if (!log.contains(": there is not enough memory for the camera video module; there is no camera"))
                ::_exit(3);
        }
        limit.rlim_cur = unlimited;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(12);
        ::_exit(makeVirtualCameraDevices(jpeg).size() == 2 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: cameras made, 2: not told of memory, 3: no log line, 4: not tried again";
}

// After the test above only: nothing before it has opened a camera in this process.
TEST(VideoModuleLoading, VideoioIsMappedOnlyOnceAVideoCameraIsOpened) {
    TempDir dir;
    const std::string png = writePng(dir), jpeg = writeJpeg(dir);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(mapped("libopencv_videoio")) << "mapped at start";

    EXPECT_TRUE(readsAFrame(makeVirtualCameraDevices(png)));
    EXPECT_FALSE(mapped("libopencv_videoio")) << "a still photo mapped it";
    EXPECT_FALSE(mapped("libsoftlune_video"));

    EXPECT_TRUE(readsAFrame(makeVirtualCameraDevices(jpeg)));
    EXPECT_TRUE(mapped("libsoftlune_video"));
    EXPECT_TRUE(mapped("libopencv_videoio"));
}

TEST(VideoModuleMissing, ModuleThatCannotBeLoadedLeavesNoCamera) {
    TempDir dir;
    const std::string png = writePng(dir), jpeg = writeJpeg(dir);
    ASSERT_FALSE(jpeg.empty());
    dir.write("junk.so", "not a library");
    struct Case {
        const char* name;
        std::string module, reason;
    };
    const Case kCases[] = {
        {"missing", dir.file("lib/softlune/libsoftlune_video.so"), "No such file"},
        {"not a library", dir.file("junk.so"), "junk.so"},
        {"without the entry points", SOFTLUNE_CODECS_MODULE, "softlune_video_"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        useVideoModuleAtForTesting(c.module);
        LogCapture log;
        EXPECT_TRUE(makeVirtualCameraDevices(jpeg).empty());
        EXPECT_EQ(videoModuleFailure(), VideoModuleFailure::unusable);
        bool named = false;
        for (const std::string& line : log.lines())
            named =
                named || (line.find("cannot load the camera video module " + c.module + ": ") != std::string::npos &&
                          line.find(c.reason) != std::string::npos);
        EXPECT_TRUE(named) << (log.lines().empty() ? "no log line" : log.lines().front());
        EXPECT_TRUE(log.contains("Virtual camera: cannot use " + jpeg +
                                 ": the camera video module cannot be loaded; there is no camera"));
        // A still needs no module.
        EXPECT_TRUE(readsAFrame(makeVirtualCameraDevices(png)));
    }
    useVideoModuleAtForTesting("");
}
