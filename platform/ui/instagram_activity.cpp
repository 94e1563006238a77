// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/instagram_activity.h"

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/desktop_activities.h"
#include "platform/ui/save_file_dialog.h"

#include <filesystem>
#include <functional>

namespace {

// The upright pixels of the image: the image itself when it is upright already.
CGImageRef uprightBitmap(const UIImagePtr& image) {
    // An upright image's own bitmap is returned, with nothing drawn.
    if (image->imageOrientation() == UIImageOrientationUp) return image->CGImage();
    CGSize s = image->size();
    // An opaque context of the image's point size and scale; drawing the image into it applies the
    // orientation, so the resulting pixels are upright.
    UIGraphicsBeginImageContextWithOptions(s, true, image->scale());
    drawImageInRect(UIGraphicsGetCurrentContext(), image, CGRectMake(0, 0, s.width, s.height));
    UIImagePtr upright = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // Null when the context yields no image; the caller then returns null too.
    return upright ? upright->CGImage() : nullptr;
}

// Cancel keeps the file (and writes nothing); without a screen to ask on, the
// answer is Cancel.
void askToReplaceCaption(const std::string& captionPath, std::function<void(bool replace)> answer) {
    UIViewController* top = UIAlertView::topmostController();
    if (!top) {
        NSLog("No window to ask whether %@ may be replaced", captionPath);
        // The Cancel answer is posted to the main run loop rather than called here, so the caller
        // gets it later, as it would from the alert.
        MainRunLoop::shared().post([answer] { answer(false); });
        return;
    }
    // The question names the file only, not its folder.
    std::string name = std::filesystem::path(captionPath).filename().string();
    auto alert = UIAlertController::alertControllerWithTitle(
        stringWithFormat(NSLocalizedString("“%@” already exists. Do you want to replace it?", "").c_str(), name),
        NSLocalizedString("The caption is saved beside the square picture; replacing the file overwrites its text.",
                          ""),
        UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel", ""), UIAlertActionStyleCancel,
                                                    [answer](UIAlertAction&) { answer(false); }));
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Replace", ""), UIAlertActionStyleDestructive,
                                                    [answer](UIAlertAction&) { answer(true); }));
    top->presentViewController(alert, true);
}

}   // namespace

// Returns null when there is no image or no bitmap behind it.
UIImagePtr squareCentreCrop(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return nullptr;
    CGImageRef bitmap = uprightBitmap(image);
    if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return nullptr;
    // The shorter side sets the square and the longer one is cut evenly on both ends: 400×300
    // pixels give side 300 at x0 50, y0 0.
    size_t side = std::min(bitmap->width(), bitmap->height());
    size_t x0 = (bitmap->width() - side) / 2, y0 = (bitmap->height() - side) / 2;
    // The copy starts at pixel (x0, y0) and steps by the source's row length, so it reads the
    // square straight out of the full bitmap.
    CGImageRef square =
        CGImage::createCopy(side, side, bitmap->bytesPerPixel(), bitmap->colorSpace(), bitmap->alphaInfo(),
                            bitmap->row(y0) + x0 * bitmap->bytesPerPixel(), bitmap->bytesPerRow());
    // Kept at the source's scale, so the square's size in points is its side divided by that
    // scale.
    return square ? UIImage::imageWithCGImage(square, image->scale()) : nullptr;
}

std::string captionPathBeside(const std::string& imagePath) {
    // replace_extension swaps the last extension or adds one: "a/pic.jpg" and "a/pic" both become
    // "a/pic.txt".
    return std::filesystem::path(imagePath).replace_extension(".txt").string();
}

std::string InstagramActivity::activityTitle() const { return NSLocalizedString("Square for Instagram…", ""); }

bool InstagramActivity::canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const {
    return firstImageItem(items) != nullptr;
}

// The caption is absent when no text item was shared; then no caption file is written or asked
// about.
void InstagramActivity::prepareWithActivityItems(const std::vector<UIActivityItem>& items) {
    image_ = firstImageItem(items);
    caption_ = firstTextItem(items);
}

void InstagramActivity::performActivity() {
    // The callbacks hold this strong pointer, which keeps the activity alive while the dialog and
    // any alert are up.
    auto self = std::static_pointer_cast<InstagramActivity>(shared_from_this());
    SaveFileRequest request{NSLocalizedString("Save the Square Picture and Its Caption", ""), "Softlune-square.jpg"};
    SaveFileDialog::run(request, [self](std::optional<std::string> chosen) {
        std::optional<std::string> path = acceptImageSavePath(chosen);
        if (!path) {
            self->activityDidFinish(false);
            return;
        }
        // The dialog asked about the picture only: a caption file that stands
        // already gets its own question, before either file is written.
        std::string captionPath = captionPathBeside(*path);
        std::error_code ec;
        // symlink_status counts a link as existing even when its target is gone; a failed check
        // yields a status that reads as absent, so the caption is written without asking.
        if (!self->caption_ || !std::filesystem::exists(std::filesystem::symlink_status(captionPath, ec))) {
            self->save(*path, captionPath);
            return;
        }
        // The chosen path is copied into the callback, since the optional it came from belongs to
        // this call.
        askToReplaceCaption(captionPath, [self, image = *path, captionPath](bool replace) {
            if (replace) {
                self->save(image, captionPath);
                return;
            }
            // Declining leaves both files unwritten: the picture is not saved without its caption.
            NSLog("Kept the caption file %@; the square picture was not saved", captionPath);
            self->activityDidFinish(false);
        });
    });
}

void InstagramActivity::save(const std::string& path, const std::string& captionPath) {
    // The picture goes first; if the caption then fails, the picture stays written and the
    // activity still reports failure.
    if (!writeImageOrExplain(squareCentreCrop(image_), path)) {
        activityDidFinish(false);
        return;
    }
    // The caption is written with a trailing newline, through an atomic write.
    if (caption_ && !writeFileAtomically(captionPath, *caption_ + "\n")) {
        showActivityFailure(
            stringWithFormat(NSLocalizedString("The caption could not be saved to %@.", "").c_str(), captionPath));
        activityDidFinish(false);
        return;
    }
    NSLog("Saved the square picture to %@ and its caption to %@", path, captionPath);
    activityDidFinish(true);
}
