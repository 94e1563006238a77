// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/instagram_activity.h"

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"
#include "platform/ui/desktop_activities.h"
#include "platform/ui/save_file_dialog.h"

#include <filesystem>

namespace {

// The upright pixels of the image: the image itself when it is upright already.
CGImageRef uprightBitmap(const UIImagePtr& image) {
    if (image->imageOrientation() == UIImageOrientationUp) return image->CGImage();
    CGSize s = image->size();
    UIGraphicsBeginImageContextWithOptions(s, true, image->scale());
    drawImageInRect(UIGraphicsGetCurrentContext(), image, CGRectMake(0, 0, s.width, s.height));
    UIImagePtr upright = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return upright ? upright->CGImage() : nullptr;
}

}  // namespace

UIImagePtr squareCentreCrop(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return nullptr;
    CGImageRef bitmap = uprightBitmap(image);
    if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return nullptr;
    size_t side = std::min(bitmap->width(), bitmap->height());
    size_t x0 = (bitmap->width() - side) / 2, y0 = (bitmap->height() - side) / 2;
    CGImageRef square = CGImage::createCopy(side, side, bitmap->bytesPerPixel(), bitmap->colorSpace(),
                                            bitmap->alphaInfo(), bitmap->row(y0) + x0 * bitmap->bytesPerPixel(),
                                            bitmap->bytesPerRow());
    return square ? UIImage::imageWithCGImage(square, image->scale()) : nullptr;
}

std::string captionPathBeside(const std::string& imagePath) {
    return std::filesystem::path(imagePath).replace_extension(".txt").string();
}

std::string InstagramActivity::activityTitle() const { return NSLocalizedString("Square for Instagram…", ""); }

bool InstagramActivity::canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const {
    return firstImageItem(items) != nullptr;
}

void InstagramActivity::prepareWithActivityItems(const std::vector<UIActivityItem>& items) {
    image_ = firstImageItem(items);
    caption_ = firstTextItem(items);
}

void InstagramActivity::performActivity() {
    auto self = std::static_pointer_cast<InstagramActivity>(shared_from_this());
    SaveFileRequest request{NSLocalizedString("Save the Square Picture and Its Caption", ""), "Softlune-square.jpg"};
    SaveFileDialog::run(request, [self](std::optional<std::string> chosen) {
        std::optional<std::string> path = acceptImageSavePath(chosen);
        if (!path || !writeImageOrExplain(squareCentreCrop(self->image_), *path)) {
            self->activityDidFinish(false);
            return;
        }
        std::string captionPath = captionPathBeside(*path);
        if (self->caption_ && !writeFileAtomically(captionPath, *self->caption_ + "\n")) {
            showActivityFailure(stringWithFormat(NSLocalizedString("The caption could not be saved to %@.", "").c_str(), captionPath));
            self->activityDidFinish(false);
            return;
        }
        NSLog("Saved the square picture to %@ and its caption to %@", *path, captionPath);
        self->activityDidFinish(true);
    });
}
