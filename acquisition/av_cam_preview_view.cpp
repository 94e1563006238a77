// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/av_cam_preview_view.h"

// The preview layer is made with this view and has no session until setSession is called.
AVCamPreviewView::AVCamPreviewView(CGRect frame)
    : UIView(frame), previewLayer_(std::make_shared<AVCaptureVideoPreviewLayer>(this)) {}
