// The source sheet's portrait camera: the probe that enables its button and
// the press that opens the camera screen.
#include "acquisition/source_view_controller.h"

#include "platform/foundation/log.h"
#include "platform/ui/storyboard.h"

bool SourceViewController::portraitMatteSupported() {
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) return false;
    return false;
}

void SourceViewController::pressPortrait(UIControl*) {
    NSLog("Launch AVFounddation camera view controller");
    std::shared_ptr<UIStoryboard> storyboard = UIStoryboard::storyboardWithName("Main");
    if (!storyboard) {
        NSLog("Error! no storyboard!");
        return;
    }
    UIViewControllerPtr camera = storyboard->instantiateViewControllerWithIdentifier("AVCamViewController");
    if (!camera) {
        NSLog("Error! cannot load viewController!");
        return;
    }
    presentViewController(camera, true);
}
