// SPDX-License-Identifier: GPL-3.0-or-later
// The image picker's camera source over the capture layer: a simple capture
// screen with the camera's live picture, a shutter button and a cancel button,
// that answers with the still it took (upright) or none. When the camera
// cannot be used (no camera, a runtime error of the session, or another
// program holding it) the screen says so in place of the picture and the
// shutter is off until the camera is back.
#pragma once

#include "platform/media/capture_photo_output.h"
#include "platform/ui/button.h"
#include "platform/ui/capture_video_preview_layer.h"
#include "platform/ui/image_picker_controller.h"
#include "platform/ui/label.h"
#include "platform/foundation/notification.h"

#include <functional>

// Available while the machine has a camera, real or virtual.
std::shared_ptr<CameraStillSource> makeCaptureStillSource();

class CameraStillScreen : public UIViewController {
public:
    using Done = std::function<void(const UIImagePtr& still)>;
    explicit CameraStillScreen(Done done);
    ~CameraStillScreen() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void takePhoto(UIControl* sender);
    void cancel(UIControl* sender);
    // Escape is the cancel button.
    bool accessibilityPerformEscape() override;
    // A captured photo's file, decoded upright, on the main queue.
    void photoTaken(const NSDataPtr& data);
    // What the screen shows in place of the picture; empty while the camera works.
    std::string failureText() const;
    const std::shared_ptr<UIButton>& shutterButton() const { return shutter_; }
    std::string className() const override { return "CameraStillScreen"; }

private:
    void answer(const UIImagePtr& still);
    void observeSession();
    void showFailure(const std::string& text);

    Done done_;
    AVCaptureSessionPtr session_;
    AVCapturePhotoOutputPtr output_;
    dispatch_queue_t queue_;
    UIViewPtr preview_;
    AVCaptureVideoPreviewLayerPtr previewLayer_;
    std::shared_ptr<UIButton> shutter_;
    std::shared_ptr<UILabel> failure_;
    std::vector<NSNotificationObserver> observers_;
};
