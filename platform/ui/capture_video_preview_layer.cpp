// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/capture_video_preview_layer.h"

#include "platform/foundation/dispatch.h"

#include <algorithm>

namespace {

// Any gravity other than the two fill modes maps to aspect fit, so ResizeAspect and any unlisted
// value look the same on screen.
ContentsGravity contentsGravity(AVLayerVideoGravity g) {
    switch (g) {
    case AVLayerVideoGravity::ResizeAspectFill: return ContentsGravity::ResizeAspectFill;
    case AVLayerVideoGravity::Resize: return ContentsGravity::Resize;
    default: return ContentsGravity::ResizeAspect;
    }
}

}   // namespace

AVCaptureVideoPreviewLayer::~AVCaptureVideoPreviewLayer() {
    // handler_ is the id that addFrameHandler returned; removing it stops the session delivering
    // frames to a layer that is being destroyed.
    if (session_) session_->removeFrameHandler(handler_);
}

void AVCaptureVideoPreviewLayer::setSession(const AVCaptureSessionPtr& session) {
    // Setting the session it already has keeps the current handler, instead of removing it and
    // adding it again.
    if (session == session_) return;
    if (session_) session_->removeFrameHandler(handler_);
    session_ = session;
    handler_ = 0;
    // The gravity is applied on every session change, including a change to no session.
    view_->layer().setContentsGravity(contentsGravity(gravity_));
    if (!session_) return;
    // The frame handler holds the layer only weakly, so a session that outlives the layer calls
    // nothing once the layer is gone.
    std::weak_ptr<AVCaptureVideoPreviewLayer> weak = weak_from_this();
    handler_ = session_->addFrameHandler([weak](const CGImageRef& frame) {
        if (auto self = weak.lock()) self->frameArrived(frame);
    });
}

// The frame thread: keep the newest frame; one main-queue turn shows it.
void AVCaptureVideoPreviewLayer::frameArrived(const CGImageRef& frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = frame;
    }
    // Only the first frame since the last showing posts a main-queue block. Later frames only
    // replace latest_, so frames that arrive faster than the main queue turns are dropped.
    if (posted_.exchange(true)) return;
    std::weak_ptr<AVCaptureVideoPreviewLayer> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock()) self->showLatestFrame();
    });
}

void AVCaptureVideoPreviewLayer::showLatestFrame() {
    CGImageRef frame;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frame = std::move(latest_);
        latest_.reset();
        // posted_ is cleared under the same lock that takes the frame. A frame stored after this
        // point finds it false and posts a new turn, instead of waiting in latest_ unseen.
        posted_.store(false);
    }
    if (!frame) return;
    // frameSize_ is written only here, on the main queue, and is read by
    // captureDevicePointOfInterestForPoint.
    frameSize_ = CGSizeMake(static_cast<CGFloat>(frame->width()), static_cast<CGFloat>(frame->height()));
    view_->layer().setContents(UIImage::imageWithCGImage(frame));
}

CGPoint AVCaptureVideoPreviewLayer::captureDevicePointOfInterestForPoint(CGPoint point) const {
    CGRect b = view_->bounds();
    // A view with no area maps every point to the picture's centre.
    if (b.size.width <= 0 || b.size.height <= 0) return CGPointMake(0.5, 0.5);
    CGRect shown = b;
    if (gravity_ != AVLayerVideoGravity::Resize && frameSize_.width > 0 && frameSize_.height > 0) {
        CGFloat fit = std::min(b.size.width / frameSize_.width, b.size.height / frameSize_.height);
        CGFloat fill = std::max(b.size.width / frameSize_.width, b.size.height / frameSize_.height);
        CGFloat k = gravity_ == AVLayerVideoGravity::ResizeAspect ? fit : fill;
        CGSize s = CGSizeMake(frameSize_.width * k, frameSize_.height * k);
        // Example: bounds 300×200 and a 640×480 frame with aspect fit give k = min(0.469, 0.417) =
        // 0.417. The shown picture is then 266.7×200, offset 16.7 from the left, so the point
        // (150, 100) maps to u = 0.5.
        shown = CGRectMake(b.origin.x + (b.size.width - s.width) / 2, b.origin.y + (b.size.height - s.height) / 2,
                           s.width, s.height);
    }
    // Our cameras' pictures stand upright on screen, so the camera's own
    // coordinates are the picture's.
    CGFloat u = (point.x - shown.origin.x) / shown.size.width;
    CGFloat v = (point.y - shown.origin.y) / shown.size.height;
    // With fill, the picture overhangs the view, so view points fall inside it. With fit, points
    // in the side bars clamp to the nearest edge.
    return CGPointMake(std::clamp(u, 0.0, 1.0), std::clamp(v, 0.0, 1.0));
}
