// SPDX-License-Identifier: GPL-3.0-or-later
// The source sheet's portrait camera: the probe that enables its button and
// the press that opens the camera screen.
#include "acquisition/source_view_controller.h"

#include "acquisition/av_cam_camera_view_controller.h"

#include "platform/foundation/log.h"
#include "platform/media/capture_photo_output.h"
#include "platform/ui/storyboard.h"

bool SourceViewController::portraitMatteSupported() {
    // Without a camera source, no capture session is built.
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) return false;
    // The session only answers the question: it is never started and goes at once.
    std::shared_ptr<AVCaptureSession> session = AVCaptureSession::create();
    session->beginConfiguration();
    session->setSessionPreset(AVCaptureSessionPresetPhoto);
    // Tries the back dual camera first, then the back wide-angle camera, then the front wide-angle
    // camera.
    AVCaptureDevicePtr device = AVCaptureDevice::defaultDeviceWithDeviceType(
        AVCaptureDeviceTypeBuiltInDualCamera, AVMediaTypeVideo, AVCaptureDevicePositionBack);
    if (!device)
        device = AVCaptureDevice::defaultDeviceWithDeviceType(AVCaptureDeviceTypeBuiltInWideAngleCamera,
                                                              AVMediaTypeVideo, AVCaptureDevicePositionBack);
    if (!device)
        device = AVCaptureDevice::defaultDeviceWithDeviceType(AVCaptureDeviceTypeBuiltInWideAngleCamera,
                                                              AVMediaTypeVideo, AVCaptureDevicePositionFront);
    AVCaptureDeviceInputPtr input = AVCaptureDeviceInput::deviceInputWithDevice(device, nullptr);
    if (!input) {
        NSLog("!videoDeviceInput");
        // Closes the beginConfiguration before the early return.
        session->commitConfiguration();
        return false;
    }
    if (session->canAddInput(input)) session->addInput(input);
    AVCapturePhotoOutputPtr output = AVCapturePhotoOutput::create();
    if (session->canAddOutput(output)) session->addOutput(output);
    // The output answers for the session it is in, so the input and the output are added before
    // the question is asked.
    bool supported = output->isPortraitEffectsMatteDeliverySupported();
    session->commitConfiguration();
    return supported;
}

void SourceViewController::pressPortrait(UIControl*) {
    NSLog("Launch AVFounddation camera view controller");
    std::shared_ptr<UIStoryboard> storyboard = UIStoryboard::storyboardWithName("Main");
    if (!storyboard) {
        NSLog("Error! no storyboard!");
        return;
    }
    // The "Main" storyboard builds this scene through the factory registered for
    // "AVCamViewController". If the controller it returns is not the camera type, the cast fails
    // and nothing is shown.
    auto camera = std::dynamic_pointer_cast<AVCamCameraViewController>(
        storyboard->instantiateViewControllerWithIdentifier("AVCamViewController"));
    if (!camera) {
        NSLog("Error! cannot load viewController!");
        return;
    }
    // The delegate is set before presenting, so imageMade or cancelPressed comes back to this
    // sheet.
    camera->setDelegate(self());
    presentViewController(camera, true);
}
