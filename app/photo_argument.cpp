// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/photo_argument.h"

#include "acquisition/source_view_controller.h"
#include "app/editor_progress.h"
#include "app/view_controller.h"
#include "platform/foundation/log.h"

// The unscaled image and its matte go into the shared stored slots first. The editor itself is
// handed only the copy limited by ProcessLimitation.
void handPhotoToEditor(const LoadedPhoto& photo) {
    if (!editorController) {
        NSLog("No editor to take the photo");
        return;
    }
    storedSourceImage = photo.image;
    storedPortraitMatte = photo.portraitMatte;
    editorController->imageWasChosen(SourceViewController::ProcessLimitation(photo.image));
}
