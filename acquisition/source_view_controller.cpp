// SPDX-License-Identifier: GPL-3.0-or-later
// The source sheet's buttons, the pickers' and the camera screen's answers,
// and the portrait matte read from a library photo's data.
#include "acquisition/source_view_controller.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/graphics/ci_image.h"
#include "platform/graphics/image_drawing.h"
#include "platform/graphics/image_source.h"
#include "platform/media/photos.h"
#include "platform/media/capture_photo_output.h"
#include "platform/ui/device.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/semi_modal.h"
#include "platform/ui/storyboard.h"

namespace {

// Chooses between the two ways this sheet is shown. A pad uses a popover. Every other idiom uses
// the semi-modal sheet. closeSheet and the library picker both branch on it.
bool isPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

// The portrait matte among the source's auxiliary data, as an image, or none.
UIImagePtr portraitMatteOfSource(const CGImageSourceRef& source) {
    // Three steps can come back empty, and each one ends in nullptr: no source, no matte entry in
    // the data, or a matte the image class cannot turn into a picture. Callers read nullptr as
    // "this photo has no matte".
    if (!source) return nullptr;
    // Only the first image of the source (index 0) is asked for a portrait-effects matte. Later
    // frames of a multi-image file are not looked at.
    CFDictionaryRef auxiliaryInfo =
        CGImageSourceCopyAuxiliaryDataInfoAtIndex(source, 0, kCGImageAuxiliaryDataTypePortraitEffectsMatte);
    if (!auxiliaryInfo) return nullptr;
    NSLog("auxiliaryInfoDict!");
    auto matte = AVPortraitEffectsMatte::portraitEffectsMatteFromDictionaryRepresentation(auxiliaryInfo);
    CIImagePtr matteImage = CIImage::imageWithPortaitEffectsMatte(matte);
    return matteImage ? UIImage::imageWithCIImage(matteImage) : nullptr;
}

void setThumbnailTitle(const std::shared_ptr<ImageTitle>& button, const char* english) {
    if (button) button->setTitle(NSLocalizedString(english, ""));
}

}   // namespace

// Casts the UIViewController base's shared_from_this. The sheet must therefore already be owned by
// a shared_ptr, as the scene factories' make_shared ensures.
std::shared_ptr<SourceViewController> SourceViewController::self() {
    return std::static_pointer_cast<SourceViewController>(shared_from_this());
}

// The path is relative to the main bundle's directory, so "m.jpg" is read from "<bundle
// path>/m.jpg".
UIImagePtr SourceViewController::portraitEffectsMatteImageAtPath(const std::string& path) {
    std::string full = NSBundle::mainBundle().bundlePath() + "/" + path;
    return portraitMatteOfSource(CGImageSourceCreateWithURL(full, nullptr));
}

// Runs on every appearance, so button states follow changes made while the sheet was away. An
// image copied to the pasteboard between two showings enables Paste the next time.
void SourceViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto cancel = CancelButton()) cancel->setTitle(NSLocalizedString("Cancel", ""), UIControlStateNormal);
    setThumbnailTitle(LibraryButton(), "Library");
    setThumbnailTitle(CameraButton(), "Camera");
    setThumbnailTitle(PasteButton(), "Paste");
    setThumbnailTitle(PortraitButton(), "Portrait");

    bool camera = UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera);
    NSLog(camera ? "support camera" : "not support camera");
    // Each button is reached through its weak reference, and one that is already gone is simply
    // skipped.
    if (auto b = CameraButton()) b->setEnabled(camera);
    bool portrait = portraitMatteSupported();
    if (auto b = PortraitButton()) b->setEnabled(portrait);
    // Paste is enabled only when the general pasteboard holds an image.
    bool paste = UIPasteboard::generalPasteboard().image() != nullptr;
    NSLog(paste ? "UIPasteboard image is present" : "UIPasteboard image = nil");
    if (auto b = PasteButton()) b->setEnabled(paste);
}

void SourceViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Gone, not only covered by a screen it shows: the popover it was shown in
    // holds the sheet, so letting it go here ends that cycle.
    if (!presentedViewController()) {
        popoverController_.reset();
        libraryPopover_.reset();
    }
}

void SourceViewController::viewDidUnload() { NSLog("viewDidUnload called"); }

void SourceViewController::pressLibrary(UIControl*) {
    NSLog("Library");
    // The sheet is the picker's delegate, so imagePickerController or
    // imagePickerControllerDidCancel gets the answer. Editing is off, and the export preset is the
    // current one.
    auto picker = std::make_shared<UIImagePickerController>();
    picker->setDelegate(self());
    picker->setAllowsEditing(false);
    picker->setSourceType(UIImagePickerControllerSourceTypePhotoLibrary);
    picker->setImageExportPreset(UIImagePickerControllerImageURLExportPresetCurrent);
    PHAuthorizationStatus status = PHPhotoLibrary::authorizationStatus();
    NSLog("autorization status = %ld", static_cast<long>(status));
    // Access is requested only while still undecided. The answer is only logged, and the picker is
    // shown below without waiting for it.
    if (status == PHAuthorizationStatusNotDetermined) {
        PHPhotoLibrary::requestAuthorization([](PHAuthorizationStatus answer) {
            if (answer != PHAuthorizationStatusAuthorized) NSLog("cannot autorize access");
        });
    }
    // The picker is shown on a later main-queue turn and holds the sheet only weakly. If the sheet
    // is released in between, nothing is shown.
    std::weak_ptr<SourceViewController> weak = self();
    dispatch_async(dispatch_get_main_queue(), [weak, picker] {
        auto me = weak.lock();
        if (!me) return;
        // On a pad, libraryPopover_ keeps the picker's popover alive while it shows. The popover
        // points from a zero-size rect at (1, 1) in the sheet's view.
        if (isPad()) {
            me->libraryPopover_ = std::make_shared<UIPopoverController>(picker);
            me->libraryPopover_->presentPopoverFromRect(CGRectMake(1, 1, 0, 0), me->view(), UIPopoverArrowDirectionAny,
                                                        true);
        } else {
            me->presentViewController(picker, true);
        }
    });
}

void SourceViewController::pressCamera(UIControl*) {
    NSLog("Camera");
    // The camera is checked again here instead of relying on the button state set in
    // viewWillAppear. Without a camera, nothing is shown.
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) {
        NSLog("Camera is not supported!");
        return;
    }
    auto picker = std::make_shared<UIImagePickerController>();
    picker->setDelegate(self());
    picker->setAllowsEditing(false);
    picker->setSourceType(UIImagePickerControllerSourceTypeCamera);
    std::weak_ptr<SourceViewController> weak = self();
    dispatch_async(dispatch_get_main_queue(), [weak, picker] {
        if (auto me = weak.lock()) me->presentViewController(picker, true);
    });
}

void SourceViewController::pressPaste(UIControl*) {
    NSLog("pressPaste");
    UIImagePtr pasted = UIPasteboard::generalPasteboard().image();
    storedSourceImage = UIImageDrawing::Copy(pasted);
    if (pasted) {
        // A pasted image carries no matte, so the previous pick's matte is cleared before the
        // photo is delivered.
        storedPortraitMatte.reset();
        deliver(ProcessLimitation(pasted));
    } else {
        NSLog("chosenImage=nil!!!");
    }
    // The sheet closes whether or not an image was delivered.
    closeSheet(true);
}

void SourceViewController::closeView(UIControl*) { closeSheet(true); }

void SourceViewController::imagePickerController(UIImagePickerController* picker, const UIImagePickerMediaInfo& info) {
    // The picker may be the sheet's last hold on itself.
    auto keep = self();
    // The matte is cleared first, so a camera-picker photo or a library photo without a matte
    // never inherits the previous pick's matte.
    storedPortraitMatte.reset();
    UIImagePtr photo = info.originalImage;
    // Only library picks that come with an asset are read for a matte. The request is synchronous,
    // so the callback has stored any matte before the photo is delivered below.
    if (picker && picker->sourceType() == UIImagePickerControllerSourceTypePhotoLibrary && info.phAsset) {
        NSLog("asset is got");
        PHImageManager manager;
        PHImageRequestOptions options;
        options.setSynchronous(true);
        manager.requestImageDataForAsset(info.phAsset, options, [](const CFDataRef& data, const std::string&, int) {
            if (UIImagePtr matte = portraitMatteOfSource(CGImageSourceCreateWithData(data, nullptr)))
                storedPortraitMatte = matte;
        });
    }
    // The unscaled photo is stored as a copy, and the delegate receives only the limited one.
    storedSourceImage = UIImageDrawing::Copy(photo);
    if (photo) {
        UIImagePtr limited = ProcessLimitation(photo);
        NSLog("new size is %fx%f ", limited->size().width, limited->size().height);
        deliver(limited);
    } else {
        NSLog("chosenImage=nil!!!");
    }
    // The sheet is closed before the picker dismisses itself, and keep holds the sheet through
    // both calls.
    closeSheet(true);
    if (picker) picker->dismissViewControllerAnimated(true);
}

void SourceViewController::imagePickerControllerDidCancel(UIImagePickerController* picker) {
    auto keep = self();
    // Cancelling the picker also closes the sheet, so the user lands back on the screen beneath
    // it.
    closeSheet(true);
    if (picker) picker->dismissViewControllerAnimated(true);
}

void SourceViewController::imageMade(const UIImagePtr& image, const UIImagePtr& portraitMask) {
    NSLog("AVCam ImageMade");
    auto keep = self();
    // Object copies that share the pixels: the camera delivers them upright already.
    auto copyOf = [](const UIImagePtr& i) {
        return i ? UIImage::imageWithCGImage(i->CGImage(), i->scale(), i->imageOrientation()) : nullptr;
    };
    storedSourceImage = copyOf(image);
    // Unlike the picker path, the matte comes straight from the camera. When it is null, the
    // stored matte becomes null too.
    storedPortraitMatte = copyOf(portraitMask);
    deliver(ProcessLimitation(image));
    // The camera screen's answers close the sheet without animation, both here and in
    // cancelPressed.
    closeSheet(false);
}

void SourceViewController::cancelPressed() {
    NSLog("AVCam cancelPressed");
    closeSheet(false);
}

void SourceViewController::closeSheet(bool animated) {
    // On a pad, only the popover given through setPopoverController is dismissed. If none was set,
    // the sheet stays.
    if (isPad()) {
        if (popoverController_) popoverController_->dismissPopoverAnimated(animated);
        return;
    }
    dismissSemiModalView(*this, animated);
}

// The delegate is held weakly. If it is gone, the limited photo is dropped, while the stored photo
// and matte stay set.
void SourceViewController::deliver(const UIImagePtr& limited) {
    if (auto d = delegate()) d->imageWasChosen(limited);
}
