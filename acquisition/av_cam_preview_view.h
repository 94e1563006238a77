// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen's preview: a view whose picture is its capture session's
// live frames, through the video preview layer it owns.
#pragma once

#include "platform/ui/capture_video_preview_layer.h"
#include "platform/ui/view.h"

class AVCamPreviewView : public UIView {
public:
    explicit AVCamPreviewView(CGRect frame = CGRectZero);

    const AVCaptureVideoPreviewLayerPtr& videoPreviewLayer() const { return previewLayer_; }
    // Kept by the preview layer, not by the view.
    AVCaptureSessionPtr session() const { return previewLayer_->session(); }
    void setSession(const AVCaptureSessionPtr& session) { previewLayer_->setSession(session); }

    std::string className() const override { return "AVCamPreviewView"; }

private:
    AVCaptureVideoPreviewLayerPtr previewLayer_;
};
