// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/virtual_camera.h"

#include "platform/foundation/log.h"
#include "platform/media/frame_conversion.h"

#include <opencv2/videoio.hpp>

#include <chrono>
#include <deque>
#include <fstream>
#include <thread>

namespace {

// A still photo is shown again at this rate, so the preview stays live.
constexpr double kStillInterval = 0.1;

// The file's matte, read once: it decides which cameras the file makes.
UIImagePtr heifMatte(const std::string& path) {
    if (!isHeifPhotoFile(path)) return nullptr;
    return loadPhotoFile(path).portraitMatte;
}

class FileSource final : public CaptureFrameSource {
public:
    explicit FileSource(std::string path) : path_(std::move(path)) {}

    OpenResult open(std::string& error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        still_.reset();
        if (isHeifPhotoFile(path_)) {
            // OpenCV reads no HEIC: the photo and its matte come through libheif.
            LoadedPhoto photo = loadPhotoFile(path_);
            if (!photo.image || !photo.image->CGImage()) {
                error = "cannot read " + path_;
                return OpenResult::Failed;
            }
            still_ = photo.image->CGImage();
            matte_ = photo.portraitMatte;
        } else {
            if (!std::ifstream(path_, std::ios::binary)) {
                error = "cannot read " + path_;
                return OpenResult::Failed;
            }
            try {
                CGImageRef first, second;
                if (!capture_.open(path_, cv::CAP_FFMPEG) || !readVideo(first)) {
                    capture_.release();
                    error = "cannot read " + path_;
                    return OpenResult::Failed;
                }
                // One picture is a photo, shown again and again; more are a video.
                if (!readVideo(second)) {
                    still_ = first;
                    capture_.release();
                } else {
                    double fps = capture_.get(cv::CAP_PROP_FPS);
                    interval_ = fps > 0 && fps < 240 ? 1.0 / fps : kStillInterval;
                    pending_ = {first, second};
                }
            } catch (const cv::Exception& e) {
                error = e.what();
                return OpenResult::Failed;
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
        next_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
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
        capture_.set(cv::CAP_PROP_POS_FRAMES, 0);
        return readVideo(frame);
    }

    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        capture_.release();
        pending_.clear();
    }

    UIImagePtr portraitMatte() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return matte_;
    }

private:
    bool readVideo(CGImageRef& frame) { return readRgbFrame(capture_, frame); }

    std::string path_;
    mutable std::mutex mutex_;
    cv::VideoCapture capture_;
    CGImageRef still_;
    std::deque<CGImageRef> pending_;
    UIImagePtr matte_;
    double interval_ = kStillInterval;
    std::chrono::steady_clock::time_point next_;
};

}  // namespace

std::vector<AVCaptureDevicePtr> makeVirtualCameraDevices(const std::string& path) {
    bool matte = heifMatte(path) != nullptr;
    std::ifstream probe(path, std::ios::binary);
    if (!probe) NSLog("Virtual camera: cannot read %@", path);
    auto source = std::make_shared<FileSource>(path);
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
    return {std::make_shared<AVCaptureDevice>(back, source),
            std::make_shared<AVCaptureDevice>(front, std::make_shared<FileSource>(path))};
}
