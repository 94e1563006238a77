// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/camera_entry.h"

#include "acquisition/av_cam_camera_view_controller.h"
#include "app/editor_progress.h"
#include "app/photo_argument.h"
#include "app/view_controller.h"
#include "platform/foundation/log.h"
#include "platform/ui/storyboard.h"

namespace {

class CameraEntry final : public AVCamDelegate {
public:
    // A missing photo is logged, and nothing reaches the editor. Otherwise the photo and its
    // matte, which may be null, go to the editor together.
    void imageMade(const UIImagePtr& image, const UIImagePtr& portraitMask) override {
        if (!image) {
            NSLog("The camera gave no photo");
            return;
        }
        handPhotoToEditor(LoadedPhoto::of(image, portraitMask));
    }
    void cancelPressed() override {}
};

}   // namespace

// Only logs and returns when there is no editor, or when the "AVCamViewController" scene is not a
// camera screen.
void presentCameraOverEditor() {
    if (!editorController) {
        NSLog("No editor to open the camera over");
        return;
    }
    auto camera = std::dynamic_pointer_cast<AVCamCameraViewController>(
        UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("AVCamViewController"));
    if (!camera) {
        NSLog("Error! cannot load viewController!");
        return;
    }
    // The screen holds its delegate weakly; this one serves the whole run.
    static std::shared_ptr<CameraEntry> entry = std::make_shared<CameraEntry>();
    // Being static, the entry is made on the first call and reused by every later camera screen.
    camera->setDelegate(entry);
    editorController->presentViewController(camera, true);
}
