// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/virtual_camera.h"

#include "platform/foundation/log.h"
#include "platform/graphics/image_header.h"
#include "platform/graphics/png_file.h"
#include "platform/media/frame_conversion.h"
#include "platform/media/outside_file.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

namespace {

// A still photo is shown again at this rate, so the preview stays live.
constexpr double kStillInterval = 0.1;

std::atomic<bool> inUseElsewhere{false};

// The file as the cameras play it: a photo decoded once, or a video that
// each camera reads through the one descriptor.
struct VirtualFile {
    OutsideFile file;
    CGImageRef still;
    UIImagePtr matte;
    // The descriptor's own file, so a video is never looked up by name again.
    std::string videoPath() const { return "/proc/self/fd/" + std::to_string(file.fd()); }
};

// The HEIF brands of a still photo; an MP4 video starts with "ftyp" too.
bool isHeifPhotoHead(const std::vector<uint8_t>& head) {
    if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    std::string brand(reinterpret_cast<const char*>(head.data()) + 8, 4);
    for (const char* b : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
        if (brand == b) return true;
    return false;
}

bool isPngHead(const std::vector<uint8_t>& head) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

// A plain 8-bit PNG as FFmpeg's decoder gives it to the video path: its
// colour as stored, grey made RGB, the alpha dropped (not blended). Null for
// any other PNG, which then takes the video path as before.
CGImageRef plainPngStill(const std::vector<uint8_t>& bytes) {
    // In the header chunk, which comes first: 8 bits, grey, RGB or RGBA, not interlaced.
    constexpr size_t kBitDepthAt = 24, kColourTypeAt = 25, kInterlaceAt = 28;
    if (bytes.size() <= kInterlaceAt || bytes[kBitDepthAt] != 8 || bytes[kInterlaceAt] != 0) return nullptr;
    if (bytes[kColourTypeAt] != 0 && bytes[kColourTypeAt] != 2 && bytes[kColourTypeAt] != 6) return nullptr;
    // Sized from the header first, as a photo is, so a huge one is never decoded here.
    const std::optional<PixelSize> size = photoPixelSizeFromHeader(bytes.data(), bytes.size());
    if (!size || size->width > kLargestPhotoSide || size->height > kLargestPhotoSide ||
        size->width * size->height > kLargestPhotoPixels)
        return nullptr;
    PngPicture png = readPngFile(bytes.data(), bytes.size());
    if (!png.image || png.damaged) return nullptr;
    const CGImage& image = *png.image;
    if (image.bytesPerPixel() == 3) return png.image;
    const int type = image.bytesPerPixel() == 1 ? CV_8UC1 : CV_8UC4;
    const cv::Mat stored(static_cast<int>(image.height()), static_cast<int>(image.width()), type,
                         const_cast<uint8_t*>(image.data()), image.bytesPerRow());
    cv::Mat rgb;
    cv::cvtColor(stored, rgb, image.bytesPerPixel() == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_RGBA2RGB);
    return CGImage::createCopy(rgb.cols, rgb.rows, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, rgb.data, rgb.step);
}

// The video's first frame read; noModule when the camera video module cannot
// be loaded (error then says so), refused for a file it cannot play (OpenCV's
// reason, if it gave one, is not passed on).
VideoStream::OpenResult openVideo(VideoStream& capture, const VirtualFile& file, CGImageRef& first,
                                  std::string& error) {
    VideoStream::OpenResult opened = capture.openFile(file.videoPath(), error);
    if (opened == VideoStream::OpenResult::opened && readRgbFrame(capture, first)) return opened;
    capture.release();
    if (opened == VideoStream::OpenResult::noModule) return opened;
    error.clear();
    return VideoStream::OpenResult::refused;
}

// Null, with the reason, when the file makes no cameras.
std::shared_ptr<VirtualFile> openVirtualFile(const std::string& path, std::string& reason) {
    auto v = std::make_shared<VirtualFile>();
    if (!v->file.open(path, reason)) return nullptr;
    std::vector<uint8_t> head;
    if (!v->file.readHead(12, head, reason)) return nullptr;
    if (isHeifPhotoHead(head)) {
        // OpenCV reads no HEIC: the photo and its matte come through libheif.
        std::vector<uint8_t> bytes;
        if (!v->file.readAll(bytes, reason)) return nullptr;
        LoadedPhoto photo = loadPhotoData(bytes);
        if (!photo.image || !photo.image->CGImage()) {
            reason = photo.failure.empty() ? "the photo cannot be decoded" : photo.failure;
            return nullptr;
        }
        v->still = photo.image->CGImage();
        v->matte = photo.portraitMatte;
        return v;
    }
    if (isPngHead(head)) {
        // A plain PNG photo is decoded here: a still needs no video module.
        std::vector<uint8_t> bytes;
        if (!v->file.readAll(bytes, reason)) return nullptr;
        v->still = plainPngStill(bytes);
        if (v->still) return v;
    }
    VideoStream probe;
    CGImageRef first;
    std::string error;
    switch (openVideo(probe, *v, first, error)) {
    case VideoStream::OpenResult::opened: return v;
    case VideoStream::OpenResult::refused: reason = "it is neither a photo nor a video that can be read"; break;
    case VideoStream::OpenResult::noModule: reason = error; break;
    }
    return nullptr;
}

class FileSource final : public CaptureFrameSource {
public:
    explicit FileSource(std::shared_ptr<const VirtualFile> file) : file_(std::move(file)) {}

    OpenResult open(std::string& error) override {
        if (inUseElsewhere.load()) {
            error = "the virtual camera is in use by another program";
            return OpenResult::Busy;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        still_ = file_->still;
        pending_.clear();
        if (!still_) {
            CGImageRef first, second;
            std::string why;
            if (openVideo(capture_, *file_, first, why) != VideoStream::OpenResult::opened) {
                error = "cannot read " + file_->file.path() + (why.empty() ? "" : ": " + why);
                return OpenResult::Failed;
            }
            // One picture is a photo, shown again and again; more are a video.
            if (!readVideo(second)) {
                still_ = first;
                capture_.release();
            } else {
                double fps = capture_.framesPerSecond();
                interval_ = fps > 0 && fps < 240 ? 1.0 / fps : kStillInterval;
                pending_ = {first, second};
            }
        }
        next_ = std::chrono::steady_clock::now();
        return OpenResult::Opened;
    }

    bool read(CGImageRef& frame) override {
        std::unique_lock<std::mutex> lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (next_ > now) {
            lock.unlock();
            std::this_thread::sleep_until(next_);
            lock.lock();
        }
        if (inUseElsewhere.load()) return false;
        next_ =
            std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(still_ ? kStillInterval : interval_));
        if (still_) {
            frame = still_;
            return true;
        }
        if (!pending_.empty()) {
            frame = std::move(pending_.front());
            pending_.pop_front();
            return true;
        }
        if (readVideo(frame)) return true;
        // At the end the video starts again.
        capture_.rewind();
        return readVideo(frame);
    }

    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        capture_.release();
        pending_.clear();
    }

    bool isBusy() const override { return inUseElsewhere.load(); }

    UIImagePtr portraitMatte() const override { return file_->matte; }

private:
    bool readVideo(CGImageRef& frame) { return readRgbFrame(capture_, frame); }

    std::shared_ptr<const VirtualFile> file_;
    mutable std::mutex mutex_;
    VideoStream capture_;
    CGImageRef still_;
    std::deque<CGImageRef> pending_;
    double interval_ = kStillInterval;
    std::chrono::steady_clock::time_point next_;
};

}   // namespace

std::vector<AVCaptureDevicePtr> makeVirtualCameraDevices(const std::string& path) {
    std::string reason;
    std::shared_ptr<VirtualFile> file = openVirtualFile(path, reason);
    if (!file) {
        NSLog("Virtual camera: cannot use %@: %@; there is no camera", path, reason);
        return {};
    }
    bool matte = file->matte != nullptr;
    AVCaptureDevice::Description back, front;
    back.uniqueID = "virtual-back";
    back.localizedName = "Virtual Back Camera";
    back.deviceType = matte ? AVCaptureDeviceTypeBuiltInDualCamera : AVCaptureDeviceTypeBuiltInWideAngleCamera;
    back.position = AVCaptureDevicePositionBack;
    front.uniqueID = "virtual-front";
    front.localizedName = "Virtual Front Camera";
    front.deviceType = matte ? AVCaptureDeviceTypeBuiltInTrueDepthCamera : AVCaptureDeviceTypeBuiltInWideAngleCamera;
    front.position = AVCaptureDevicePositionFront;
    for (AVCaptureDevice::Description* d : {&back, &front}) {
        d->deliversPortraitMatte = matte;
        d->pointsOfInterest = true;
        d->focusModes = {AVCaptureFocusModeLocked, AVCaptureFocusModeAutoFocus, AVCaptureFocusModeContinuousAutoFocus};
        d->exposureModes = {AVCaptureExposureModeLocked, AVCaptureExposureModeAutoExpose,
                            AVCaptureExposureModeContinuousAutoExposure};
    }
    // Both cameras play the same file, each from a source of its own.
    return {std::make_shared<AVCaptureDevice>(back, std::make_shared<FileSource>(file)),
            std::make_shared<AVCaptureDevice>(front, std::make_shared<FileSource>(file))};
}

void setVirtualCameraInUseElsewhere(bool inUse) {
    if (inUseElsewhere.exchange(inUse) != inUse)
        NSLog("Virtual camera: %@", inUse ? "taken by another program" : "free again");
}

bool isVirtualCameraInUseElsewhere() { return inUseElsewhere.load(); }
