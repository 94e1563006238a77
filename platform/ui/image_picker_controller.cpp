// SPDX-License-Identifier: GPL-3.0-or-later
// The image picker over the host's file chooser and the capture layer's still
// camera. The picker answers its delegate once, on the main queue.
#include "platform/ui/image_picker_controller.h"

#include "platform/ui/camera_still_screen.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"

namespace {

// One chooser for every picker; library sources report unavailable until setPhotoFileChooser
// supplies one.
std::shared_ptr<PhotoFileChooser>& chooserSlot() {
    static std::shared_ptr<PhotoFileChooser> chooser;
    return chooser;
}

std::shared_ptr<CameraStillSource>& cameraSlot() {
    // Made by makeCaptureStillSource on first use; setCameraStillSource can replace it.
    static std::shared_ptr<CameraStillSource> camera = makeCaptureStillSource();
    return camera;
}

}   // namespace

UIImagePickerController::UIImagePickerController() {
    // The chooser is a window of its own; the editor stays visible under the overlay.
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    switch (type) {
    case UIImagePickerControllerSourceTypePhotoLibrary:
    // The library and the saved album both go through the file chooser.
    case UIImagePickerControllerSourceTypeSavedPhotosAlbum: return chooserSlot() != nullptr;
    case UIImagePickerControllerSourceTypeCamera: return cameraSlot() && cameraSlot()->isCameraAvailable();
    }
    return false;
}

void UIImagePickerController::setPhotoFileChooser(std::shared_ptr<PhotoFileChooser> chooser) {
    chooserSlot() = std::move(chooser);
}
const std::shared_ptr<PhotoFileChooser>& UIImagePickerController::photoFileChooser() { return chooserSlot(); }
void UIImagePickerController::setCameraStillSource(std::shared_ptr<CameraStillSource> source) {
    cameraSlot() = std::move(source);
}

void UIImagePickerController::loadView() {
    auto v = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    v->setBackgroundColor(UIColor(0, 0, 0, 0.4));
    setView(v);
}

void UIImagePickerController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // started_ keeps a second appearance from opening a second chooser or camera.
    if (started_) return;
    started_ = true;
    if (sourceType_ == UIImagePickerControllerSourceTypeCamera)
        startCamera();
    else
        startLibrary();
}

void UIImagePickerController::startLibrary() {
    const auto& chooser = chooserSlot();
    if (!chooser) {
        NSLog("No file chooser to pick a photo with");
        cancel();
        return;
    }
    std::weak_ptr<UIViewController> weak = shared_from_this();
    // The callback holds a weak reference, so a result that arrives after the picker is gone is
    // dropped.
    chooser->choosePhotoFile([weak](const std::optional<std::string>& path) {
        if (auto me = std::static_pointer_cast<UIImagePickerController>(weak.lock())) me->finishWithFile(path);
    });
}

void UIImagePickerController::startCamera() {
    const auto& camera = cameraSlot();
    std::weak_ptr<UIViewController> weak = shared_from_this();
    // Both a missing source and a source that makes no screen end in a cancel.
    UIViewControllerPtr screen = camera ? camera->makeCaptureScreen([weak](const UIImagePtr& still) {
        if (auto me = std::static_pointer_cast<UIImagePickerController>(weak.lock())) me->finishWithStill(still);
    })
                                        : nullptr;
    if (!screen) {
        NSLog("No camera to take a photo with");
        cancel();
        return;
    }
    // The camera screen is presented over this picker, and its still comes back through
    // finishWithStill.
    presentViewController(screen, true);
}

void UIImagePickerController::finishWithFile(const std::optional<std::string>& path) {
    // An empty optional means the user chose nothing.
    if (!path) {
        cancel();
        return;
    }
    // The bytes read for the photo are the asset's data: its matte is read
    // from them, not from the path opened again.
    CFDataRef bytes;
    LoadedPhoto photo = loadPhotoFileKeepingBytes(*path, &bytes);
    if (!photo.image) {
        // Nothing the editor could take: the pick counts as cancelled.
        NSLog("The file %@ is no photo that can be read", *path);
        cancel();
        return;
    }
    // The asset carries the path together with the bytes read for the image.
    deliver({photo.image, std::make_shared<PHAsset>(*path, bytes)});
}

void UIImagePickerController::finishWithStill(const UIImagePtr& still) {
    if (!still) {
        cancel();
        return;
    }
    // A camera still has no asset, so the delegate gets a null one.
    deliver({still, nullptr});
}

void UIImagePickerController::deliver(const UIImagePickerMediaInfo& info) {
    // answered_ is shared with cancel, so whichever runs first answers and later results or
    // cancels are dropped.
    if (answered_) return;
    answered_ = true;
    auto me = std::static_pointer_cast<UIImagePickerController>(shared_from_this());
    // The block holds the picker strongly until it runs, and looks up the delegate only then.
    dispatch_async(dispatch_get_main_queue(), [me, info] {
        if (auto d = me->delegate()) d->imagePickerController(me.get(), info);
    });
}

void UIImagePickerController::cancel() {
    // Like deliver, this sets answered_ at once but tells the delegate later, on the main queue.
    if (answered_) return;
    answered_ = true;
    auto me = std::static_pointer_cast<UIImagePickerController>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [me] {
        if (auto d = me->delegate()) d->imagePickerControllerDidCancel(me.get());
    });
}
