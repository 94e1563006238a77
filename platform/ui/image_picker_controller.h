// SPDX-License-Identifier: GPL-3.0-or-later
// The image picker. Its photo-library source is the desktop's file chooser,
// which the host provides (the GTK file chooser in the window, a scripted one
// in the headless host); the picker itself is a dimmed overlay while the
// chooser is up. What it hands back is the platform's info dictionary: the
// original image (drawn upright, the file's EXIF orientation as its
// orientation) and an asset whose image data is the file's bytes.
#pragma once

#include "platform/media/photos.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Values as the platform numbers them.
enum UIImagePickerControllerSourceType : long {
    UIImagePickerControllerSourceTypePhotoLibrary = 0,
    UIImagePickerControllerSourceTypeCamera = 1,
    UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};
enum UIImagePickerControllerImageURLExportPreset : long {
    UIImagePickerControllerImageURLExportPresetCompatible = 0,
    UIImagePickerControllerImageURLExportPresetCurrent = 1,
};

// The info dictionary of a pick.
struct UIImagePickerMediaInfo {
    UIImagePtr originalImage;   // UIImagePickerControllerOriginalImage
    PHAssetPtr phAsset;         // UIImagePickerControllerPHAsset: library picks only
};

class UIImagePickerController;

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void imagePickerController(UIImagePickerController* picker, const UIImagePickerMediaInfo& info) = 0;
    virtual void imagePickerControllerDidCancel(UIImagePickerController* picker) = 0;
};
class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
};

// The host's file chooser: it answers once with the chosen file or none.
class PhotoFileChooser {
public:
    virtual ~PhotoFileChooser() = default;
    virtual void choosePhotoFile(std::function<void(const std::optional<std::string>& path)> done) = 0;
};

// The camera source: a capture screen of the platform layer that answers with
// a still or none (cancelled). The capture layer's is the default (camera_still_screen.h).
class CameraStillSource {
public:
    virtual ~CameraStillSource() = default;
    virtual bool isCameraAvailable() = 0;
    // The screen to show, which calls done once; null when no camera can be opened.
    virtual UIViewControllerPtr makeCaptureScreen(std::function<void(const UIImagePtr& still)> done) = 0;
};

class UIImagePickerController : public UIViewController {
public:
    UIImagePickerController();

    // The photo library is there when the host has a file chooser, the camera
    // when the capture layer has a camera.
    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);
    static void setPhotoFileChooser(std::shared_ptr<PhotoFileChooser> chooser);
    static const std::shared_ptr<PhotoFileChooser>& photoFileChooser();
    static void setCameraStillSource(std::shared_ptr<CameraStillSource> source);

    UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
    void setSourceType(UIImagePickerControllerSourceType type) { sourceType_ = type; }
    std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIImagePickerControllerDelegate>& d) { delegate_ = d; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    void setImageExportPreset(UIImagePickerControllerImageURLExportPreset p) { exportPreset_ = p; }

    void loadView() override;
    // The chooser or the capture screen opens once the picker is on screen.
    void viewDidAppear(bool animated) override;
    std::string className() const override { return "UIImagePickerController"; }

private:
    void startLibrary();
    void startCamera();
    void finishWithFile(const std::optional<std::string>& path);
    void finishWithStill(const UIImagePtr& still);
    void deliver(const UIImagePickerMediaInfo& info);
    void cancel();

    UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceTypePhotoLibrary;
    std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
    bool allowsEditing_ = false;
    UIImagePickerControllerImageURLExportPreset exportPreset_ = UIImagePickerControllerImageURLExportPresetCompatible;
    bool started_ = false;
    bool answered_ = false;
};
