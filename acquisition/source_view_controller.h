// SPDX-License-Identifier: GPL-3.0-or-later
// The source sheet: the small sheet from which the user brings one photo in,
// from the photo library (with the portrait matte its file carries), the
// camera picker, the pasteboard or the portrait camera screen. Whatever the
// source, the unscaled photo and its matte are stored, the photo is limited to
// the working size and handed to the delegate, and the sheet closes itself.
// The limitation rule and the stored photo and matte of the last pick are
// WorkingSizeLimit's (source_limit.h, which the command line shares). Main thread only.
#pragma once

#include "acquisition/av_cam_delegate.h"
#include "acquisition/image_title.h"
#include "acquisition/source_limit.h"
#include "platform/ui/button.h"
#include "platform/ui/image_picker_controller.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <string>

class SourceViewDelegate {
public:
    virtual ~SourceViewDelegate() = default;
    // The chosen photo, already limited.
    virtual void imageWasChosen(const UIImagePtr& image) = 0;
};

class SourceViewController : public UIViewController,
                             public UIImagePickerControllerDelegate,
                             public UINavigationControllerDelegate,
                             public AVCamDelegate {
public:
    // The limitation rule and the last pick (source_limit.h).
    static UIImagePtr ProcessLimitation(const UIImagePtr& image) { return WorkingSizeLimit::ProcessLimitation(image); }
    static UIImagePtr GetStored() { return WorkingSizeLimit::GetStored(); }
    static UIImagePtr GetPortraitMatte() { return WorkingSizeLimit::GetPortraitMatte(); }
    // The portrait matte stored in an image file of the bundle, or none.
    static UIImagePtr portraitEffectsMatteImageAtPath(const std::string& path);

    // Titles and availability of the buttons, on every appearance.
    void viewWillAppear(bool animated) override;
    void viewDidLoad() override { UIViewController::viewDidLoad(); }
    void viewDidDisappear(bool animated) override;
    void viewDidUnload();
    void didReceiveMemoryWarning() override { UIViewController::didReceiveMemoryWarning(); }
    bool shouldAutorotate() override { return false; }
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, CFTimeInterval) override {}
    // Whether a camera here can deliver a portrait matte: a capture session is
    // set up for the question and never started.
    bool portraitMatteSupported();

    void pressLibrary(UIControl* sender);
    void pressCamera(UIControl* sender);
    void pressPaste(UIControl* sender);
    void pressPortrait(UIControl* sender);
    void closeView(UIControl* sender);

    void imagePickerController(UIImagePickerController* picker, const UIImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(UIImagePickerController* picker) override;
    void imageMade(const UIImagePtr& image, const UIImagePtr& portraitMask) override;
    void cancelPressed() override;

    std::shared_ptr<SourceViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SourceViewDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<UIPopoverController>& popoverController() const { return popoverController_; }
    void setPopoverController(std::shared_ptr<UIPopoverController> p) { popoverController_ = std::move(p); }
    std::shared_ptr<ImageTitle> CameraButton() const { return CameraButton_.lock(); }
    void setCameraButton(const std::shared_ptr<ImageTitle>& b) { CameraButton_ = b; }
    std::shared_ptr<ImageTitle> PasteButton() const { return PasteButton_.lock(); }
    void setPasteButton(const std::shared_ptr<ImageTitle>& b) { PasteButton_ = b; }
    std::shared_ptr<ImageTitle> LibraryButton() const { return LibraryButton_.lock(); }
    void setLibraryButton(const std::shared_ptr<ImageTitle>& b) { LibraryButton_ = b; }
    std::shared_ptr<UIButton> CancelButton() const { return CancelButton_.lock(); }
    void setCancelButton(const std::shared_ptr<UIButton>& b) { CancelButton_ = b; }
    std::shared_ptr<ImageTitle> PortraitButton() const { return PortraitButton_.lock(); }
    void setPortraitButton(const std::shared_ptr<ImageTitle>& b) { PortraitButton_ = b; }

    std::string className() const override { return "SourceViewController"; }

private:
    std::shared_ptr<SourceViewController> self();
    // The one rule of every path: the popover on a pad, the semi-modal sheet elsewhere.
    void closeSheet(bool animated);
    void deliver(const UIImagePtr& limited);

    std::weak_ptr<SourceViewDelegate> delegate_;
    std::shared_ptr<UIPopoverController> popoverController_;
    std::weak_ptr<ImageTitle> CameraButton_, PasteButton_, LibraryButton_, PortraitButton_;
    std::weak_ptr<UIButton> CancelButton_;
    // The library picker's popover on a pad, kept while it shows.
    std::shared_ptr<UIPopoverController> libraryPopover_;
};
