// SPDX-License-Identifier: GPL-3.0-or-later
// The live picture of a capture session in a view: each frame of the running
// session becomes the view's layer contents on the main queue (frames that
// arrive faster than the main queue turns are skipped), drawn by the ordinary
// view redraw. The layer belongs to its view and lives no longer than it.
#pragma once

#include "platform/media/capture_session.h"
#include "platform/ui/view.h"

#include <atomic>
#include <memory>
#include <mutex>

enum class AVLayerVideoGravity { ResizeAspect, ResizeAspectFill, Resize };

class AVCaptureVideoPreviewLayer : public std::enable_shared_from_this<AVCaptureVideoPreviewLayer> {
public:
    explicit AVCaptureVideoPreviewLayer(UIView* view) : view_(view) {}
    ~AVCaptureVideoPreviewLayer();
    AVCaptureVideoPreviewLayer(const AVCaptureVideoPreviewLayer&) = delete;
    AVCaptureVideoPreviewLayer& operator=(const AVCaptureVideoPreviewLayer&) = delete;

    const AVCaptureSessionPtr& session() const { return session_; }
    void setSession(const AVCaptureSessionPtr& session);
    // The link from the session's camera to the preview; null without a session.
    AVCaptureConnectionPtr connection() const { return session_ ? connection_ : nullptr; }

    // The view's alpha, so a change inside an animation block is animated.
    CGFloat opacity() const { return view_->alpha(); }
    void setOpacity(CGFloat opacity) { view_->setAlpha(opacity); }
    CGRect bounds() const { return view_->bounds(); }

    // A point of the view as a point of the camera's picture, (0, 0) its top
    // left and (1, 1) its bottom right, clamped to the picture.
    CGPoint captureDevicePointOfInterestForPoint(CGPoint point) const;

private:
    void frameArrived(const CGImageRef& frame);
    void showLatestFrame();

    UIView* view_;
    AVCaptureSessionPtr session_;
    uint64_t handler_ = 0;
    AVCaptureConnectionPtr connection_ = std::make_shared<AVCaptureConnection>();
    AVLayerVideoGravity gravity_ = AVLayerVideoGravity::ResizeAspect;
    std::mutex mutex_;
    CGImageRef latest_;
    CGSize frameSize_;
    std::atomic<bool> posted_{false};
};
using AVCaptureVideoPreviewLayerPtr = std::shared_ptr<AVCaptureVideoPreviewLayer>;
