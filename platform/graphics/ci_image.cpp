// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/ci_image.h"

CIImagePtr CIImage::imageWithCGImage(CGImageRef image) {
    // A null bitmap gives no image, not one holding null.
    if (!image) return nullptr;
    return CIImagePtr(new CIImage(std::move(image)));
}

CGRect CIImage::extent() const {
    // The origin is always zero: a 640 x 480 bitmap gives (0, 0, 640, 480).
    return CGRectMake(0, 0, static_cast<CGFloat>(image_->width()), static_cast<CGFloat>(image_->height()));
}

UIImagePtr UIImage::imageWithCIImage(const CIImagePtr& image) {
    return image ? UIImage::imageWithCGImage(image->CGImage()) : nullptr;
}
