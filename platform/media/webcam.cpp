// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/webcam.h"

#include "platform/media/frame_conversion.h"

#include <cerrno>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kMaxNodes = 64;

std::string nodePath(int index) { return "/dev/video" + std::to_string(index); }

// The node's card name when it captures video; metadata nodes of the same
// camera answer the query too, without the capture capability.
std::optional<std::string> captureCard(int index) {
    int fd = ::open(nodePath(index).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    v4l2_capability cap{};
    bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(cap.card));
}

// Another program streaming from the camera holds its buffers: asking for
// some then fails with EBUSY.
bool nodeIsBusy(int index) {
    int fd = ::open(nodePath(index).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return errno == EBUSY;
    v4l2_requestbuffers req{};
    req.count = 1;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    bool busy = ::ioctl(fd, VIDIOC_REQBUFS, &req) != 0 && errno == EBUSY;
    if (!busy) {
        req.count = 0;
        ::ioctl(fd, VIDIOC_REQBUFS, &req);
    }
    ::close(fd);
    return busy;
}

class WebcamSource final : public CaptureFrameSource {
public:
    explicit WebcamSource(int index) : index_(index) {}

    OpenResult open(std::string& error) override {
        // A camera unplugged for now is waited for, as one another program holds.
        if (::access(nodePath(index_).c_str(), F_OK) != 0) {
            error = nodePath(index_) + " is unplugged";
            return OpenResult::Busy;
        }
        if (nodeIsBusy(index_)) {
            error = nodePath(index_) + " is in use by another program";
            return OpenResult::Busy;
        }
        // The photo preset: as large as the camera gives at a usable rate.
        std::string why;
        switch (capture_.openCamera(index_, 1920, 1080, why)) {
        case VideoStream::OpenResult::opened: return OpenResult::Opened;
        case VideoStream::OpenResult::refused: error = why.empty() ? "cannot open " + nodePath(index_) : why; break;
        case VideoStream::OpenResult::noModule: error = why; break;
        }
        return OpenResult::Failed;
    }

    bool read(CGImageRef& frame) override { return readRgbFrame(capture_, frame); }

    void close() override { capture_.release(); }

    // Asked once our capture is closed, so only another program's hold counts.
    bool isBusy() const override { return ::access(nodePath(index_).c_str(), F_OK) != 0 || nodeIsBusy(index_); }

private:
    int index_;
    VideoStream capture_;
};

}   // namespace

std::vector<AVCaptureDevicePtr> findWebcams() {
    std::vector<AVCaptureDevicePtr> found;
    for (int i = 0; i < kMaxNodes; ++i) {
        std::optional<std::string> card = captureCard(i);
        if (!card) continue;
        AVCaptureDevice::Description d;
        d.uniqueID = nodePath(i);
        d.localizedName = *card;
        d.deviceType = AVCaptureDeviceTypeBuiltInWideAngleCamera;
        d.position = AVCaptureDevicePositionFront;
        found.push_back(std::make_shared<AVCaptureDevice>(d, std::make_shared<WebcamSource>(i)));
    }
    return found;
}

AVAuthorizationStatus webcamAuthorizationStatus() {
    for (int i = 0; i < kMaxNodes; ++i) {
        std::string path = nodePath(i);
        if (::access(path.c_str(), F_OK) != 0) continue;
        if (::access(path.c_str(), R_OK | W_OK) != 0) return AVAuthorizationStatusDenied;
    }
    return AVAuthorizationStatusAuthorized;
}
