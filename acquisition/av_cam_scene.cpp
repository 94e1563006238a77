// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/av_cam_scene.h"

#include "acquisition/av_cam_camera_view_controller.h"
#include "platform/foundation/localization.h"
#include "platform/ui/gestures.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

namespace {

constexpr CGFloat kBarHeight = 96;

// A system button with a white 17-point title that turns grey while the button is disabled.
std::shared_ptr<UIButton> barButton(CGRect frame, const std::string& title) {
    auto b = std::make_shared<UIButton>(frame, UIButtonTypeSystem);
    b->setTitle(title, UIControlStateNormal);
    b->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    b->setTitleColor(UIColor::grayColor(), UIControlStateDisabled);
    b->titleLabel()->setFont(UIFont::systemFontOfSize(17));
    return b;
}

void layOutCamera(AVCamCameraViewController& camera) {
    // Needs the controller to be owned by a shared_ptr; the scene factory makes it with
    // make_shared. Each button and the tap keep this pointer as their target.
    auto self = std::static_pointer_cast<AVCamCameraViewController>(camera.shared_from_this());
    CGRect screen = UIScreen::mainScreen().bounds();
    CGFloat W = screen.size.width, H = screen.size.height;
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, W, H));
    root->setBackgroundColor(UIColor::blackColor());

    // The preview fills everything above the 96-point bar. On an 812-point-high screen it is 716
    // points high.
    auto preview = std::make_shared<AVCamPreviewView>(CGRectMake(0, 0, W, H - kBarHeight));
    preview->setBackgroundColor(UIColor::blackColor());
    preview->setClipsToBounds(true);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget(self, &AVCamCameraViewController::focusAndExposeTap);
    preview->addGestureRecognizer(tap);
    root->addSubview(preview);

    // A 40-point label centred on the preview. With H of 812 its top is 716 / 2 − 20 = 338.
    auto unavailable = std::make_shared<UILabel>(CGRectMake(0, (H - kBarHeight) / 2 - 20, W, 40));
    unavailable->setText(NSLocalizedString("Camera Unavailable", ""));
    unavailable->setTextColor(UIColor::yellowColor());
    unavailable->setFont(UIFont::systemFontOfSize(24));
    unavailable->setTextAlignment(NSTextAlignmentCenter);
    unavailable->setHidden(true);
    root->addSubview(unavailable);

    // A 200 × 44 button centred on the preview, over the same spot as the label.
    auto resume =
        barButton(CGRectMake(W / 2 - 100, (H - kBarHeight) / 2 - 22, 200, 44), NSLocalizedString("Tap to resume", ""));
    resume->setTitleColor(UIColor::yellowColor(), UIControlStateNormal);
    resume->setBackgroundColor(UIColor(0, 0, 0, 0.5));
    resume->layer().setCornerRadius(8);
    resume->setHidden(true);
    resume->addTarget(self, &AVCamCameraViewController::resumeInterruptedSession, UIControlEventTouchUpInside);
    root->addSubview(resume);

    CGFloat barY = H - kBarHeight;
    // Done and Camera are 44 high at barY + 26, which centres them in the 96-point bar: (96 − 44)
    // / 2 = 26. Each sits 8 points from its side, since the Camera button at W − 88 is 80 wide.
    auto done = barButton(CGRectMake(8, barY + 26, 80, 44), NSLocalizedString("Done", ""));
    // The 72-point photo button leaves 12 points above and below it in the bar. A corner radius of
    // 36, half its side, makes it a circle.
    auto photo = barButton(CGRectMake(W / 2 - 36, barY + 12, 72, 72), NSLocalizedString("Photo", ""));
    photo->setBackgroundColor(UIColor(1, 1, 1, 0.25));
    photo->layer().setCornerRadius(36);
    auto cameraButton = barButton(CGRectMake(W - 88, barY + 26, 80, 44), NSLocalizedString("Camera", ""));
    done->addTarget(self, &AVCamCameraViewController::doneButtonPressed, UIControlEventTouchUpInside);
    photo->addTarget(self, &AVCamCameraViewController::capturePhoto, UIControlEventTouchUpInside);
    cameraButton->addTarget(self, &AVCamCameraViewController::changeCamera, UIControlEventTouchUpInside);
    for (const std::shared_ptr<UIButton>& b : {done, photo, cameraButton}) root->addSubview(b);

    // The outlets are handed over before setView, so the controller has them all once its view is
    // set.
    camera.setPreviewView(preview);
    camera.setCameraUnavailableLabel(unavailable);
    camera.setResumeButton(resume);
    camera.setDoneButton(done);
    camera.setPhotoButton(photo);
    camera.setCameraButton(cameraButton);
    camera.setView(root);
}

}   // namespace

void registerCameraScene() {
    UIStoryboard::registerScene("Main", "AVCamViewController", [] {
        auto camera = std::make_shared<AVCamCameraViewController>();
        // Only stores the loader; the layout is built when the controller loads its view, not when
        // the scene is made.
        camera->setViewLoader([](UIViewController& c) { layOutCamera(static_cast<AVCamCameraViewController&>(c)); });
        return camera;
    });
}
