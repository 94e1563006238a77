// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/image.h"

#include "platform/foundation/bundle.h"
#include "platform/graphics/pixel_memory.h"

#include <cstring>

// Each check returns null before anything is allocated. Only 1 to 4 bytes a pixel are taken, and a
// row must hold at least its own pixels.
CGImageRef CGImage::create(size_t width, size_t height, size_t bytesPerPixel, size_t bytesPerRow,
                           CGColorSpaceModel colorSpace, CGImageAlphaInfo alphaInfo,
                           std::shared_ptr<const std::vector<uint8_t>> data) {
    if (!data || width == 0 || height == 0 || bytesPerPixel < 1 || bytesPerPixel > 4) return nullptr;
    if (bytesPerRow < width * bytesPerPixel) return nullptr;
    // The last row need not carry its padding. For width 3, 4 bytes a pixel, 16 bytes a row and
    // height 2, the data needs 16 + 12 = 28 bytes, not 32.
    if (data->size() < (height - 1) * bytesPerRow + width * bytesPerPixel) return nullptr;
    // make_shared cannot reach the private constructor, so the image is built with new and handed
    // to shared_ptr.
    auto img = std::shared_ptr<CGImage>(new CGImage);
    img->width_ = width;
    img->height_ = height;
    img->bytesPerPixel_ = bytesPerPixel;
    img->bytesPerRow_ = bytesPerRow;
    img->colorSpace_ = colorSpace;
    img->alphaInfo_ = alphaInfo;
    img->data_ = std::move(data);
    return img;
}

// The copy is packed to width × bytesPerPixel bytes a row, whatever the source's stride.
// bytesPerPixel is only checked by create, after the bytes have been copied.
CGImageRef CGImage::createCopy(size_t width, size_t height, size_t bytesPerPixel, CGColorSpaceModel colorSpace,
                               CGImageAlphaInfo alphaInfo, const uint8_t* pixels, size_t srcBytesPerRow) {
    if (!pixels || width == 0 || height == 0) return nullptr;
    size_t rowBytes = width * bytesPerPixel;
    auto data = newPixelBytes(rowBytes * height);
    for (size_t y = 0; y < height; ++y) std::memcpy(data->data() + y * rowBytes, pixels + y * srcBytesPerRow, rowBytes);
    return create(width, height, bytesPerPixel, rowBytes, colorSpace, alphaInfo, std::move(data));
}

// Alpha counts only when there is a byte to hold it: 4 or 2 bytes a pixel for the alpha kinds, 1
// byte for alpha only. The NoneSkip kinds and None give false.
bool CGImage::hasAlpha() const {
    switch (alphaInfo_) {
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaPremultipliedFirst:
    case kCGImageAlphaLast:
    case kCGImageAlphaFirst: return bytesPerPixel_ == 4 || bytesPerPixel_ == 2;
    case kCGImageAlphaOnly: return bytesPerPixel_ == 1;
    default: return false;
    }
}

// EXIF 1 and any number outside 2 to 8 give Up.
UIImageOrientation orientationFromExif(int exif) {
    switch (exif) {
    case 2: return UIImageOrientationUpMirrored;
    case 3: return UIImageOrientationDown;
    case 4: return UIImageOrientationDownMirrored;
    case 5: return UIImageOrientationLeftMirrored;
    case 6: return UIImageOrientationRight;
    case 7: return UIImageOrientationRightMirrored;
    case 8: return UIImageOrientationLeft;
    default: return UIImageOrientationUp;
    }
}

// The left and right orientations are quarter turns, so the drawn width is the stored height.
bool orientationSwapsSides(UIImageOrientation o) {
    return o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
           o == UIImageOrientationRightMirrored;
}

// A scale of zero or below becomes 1.
UIImagePtr UIImage::imageWithCGImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation) {
    if (!image) return nullptr;
    auto img = std::shared_ptr<UIImage>(new UIImage);
    img->cgImage_ = std::move(image);
    img->scale_ = scale > 0 ? scale : 1.0;
    img->orientation_ = orientation;
    return img;
}

// For a 200 × 100 pixel bitmap at scale 2 turned Right, w = 100 and h = 50, and the size comes
// back as {50, 100}.
CGSize UIImage::size() const {
    CGFloat w = static_cast<CGFloat>(cgImage_->width()) / scale_;
    CGFloat h = static_cast<CGFloat>(cgImage_->height()) / scale_;
    if (orientationSwapsSides(orientation_)) return {h, w};
    return {w, h};
}

UIImagePtr UIImage::imageNamed(const std::string& name, const std::string& folder) {
    const NSBundle& bundle = NSBundle::mainBundle();
    std::string base = name, type = "png";
    // A dot in the first place does not split the name, so ".hidden" is looked up as
    // ".hidden.png".
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        base = name.substr(0, dot);
        type = name.substr(dot + 1);
    }
    // The @2x file is tried first. If it exists but fails to decode, the plain name is still
    // tried.
    if (auto path = bundle.pathForResource(base + "@2x", type, folder)) {
        UIImagePtr img = imageWithContentsOfFile(*path);
        // The decoded image is wrapped again at scale 2 around the same bitmap, keeping its file
        // orientation.
        if (img) return imageWithCGImage(img->CGImage(), 2.0, img->imageOrientation());
    }
    if (auto path = bundle.pathForResource(base, type, folder)) return imageWithContentsOfFile(*path);
    return nullptr;
}
