// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmaps and images. A CGImage is an immutable 8-bit bitmap (grey, RGB, or RGB
// with a fourth byte); a UIImage adds a scale and an orientation. Both are
// shared by reference and never change after they are made.
#pragma once

#include "platform/graphics/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class CGColorSpaceModel { Monochrome, RGB };

// Values as the platform numbers them.
enum CGImageAlphaInfo : uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

class CGImage;
using CGImageRef = std::shared_ptr<const CGImage>;

class CGImage {
public:
    // Pixels are bytes: 1 per pixel for grey, 3 for RGB, 4 for RGB and a fourth
    // byte (alpha, premultiplied or not, or padding as alphaInfo says). Rows
    // are bytesPerRow apart. Returns null when the description does not fit the data.
    static CGImageRef create(size_t width, size_t height, size_t bytesPerPixel, size_t bytesPerRow,
                             CGColorSpaceModel colorSpace, CGImageAlphaInfo alphaInfo,
                             std::shared_ptr<const std::vector<uint8_t>> data);
    // Tightly packed copy of the given bytes.
    static CGImageRef createCopy(size_t width, size_t height, size_t bytesPerPixel, CGColorSpaceModel colorSpace,
                                 CGImageAlphaInfo alphaInfo, const uint8_t* pixels, size_t srcBytesPerRow);

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bitsPerComponent() const { return 8; }
    size_t bytesPerPixel() const { return bytesPerPixel_; }
    size_t bitsPerPixel() const { return bytesPerPixel_ * 8; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    CGColorSpaceModel colorSpace() const { return colorSpace_; }
    CGImageAlphaInfo alphaInfo() const { return alphaInfo_; }
    bool hasAlpha() const;
    // An image mask (CGImageMaskCreate): grey samples that say where drawing
    // through it is kept out, 0 letting everything through.
    bool isMask() const { return isMask_; }
    static CGImageRef createMask(size_t width, size_t height, size_t bytesPerRow,
                                 std::shared_ptr<const std::vector<uint8_t>> data);
    const uint8_t* data() const { return data_->data(); }
    const uint8_t* row(size_t y) const { return data() + y * bytesPerRow_; }

private:
    CGImage() = default;
    size_t width_ = 0, height_ = 0, bytesPerPixel_ = 0, bytesPerRow_ = 0;
    CGColorSpaceModel colorSpace_ = CGColorSpaceModel::RGB;
    CGImageAlphaInfo alphaInfo_ = kCGImageAlphaNone;
    bool isMask_ = false;
    std::shared_ptr<const std::vector<uint8_t>> data_;
};

// Values as the platform numbers them. The file's EXIF orientation maps onto
// these: 1 Up, 3 Down, 8 Left, 6 Right, 2 UpMirrored, 4 DownMirrored,
// 5 LeftMirrored, 7 RightMirrored.
enum UIImageOrientation : int {
    UIImageOrientationUp = 0,
    UIImageOrientationDown = 1,
    UIImageOrientationLeft = 2,
    UIImageOrientationRight = 3,
    UIImageOrientationUpMirrored = 4,
    UIImageOrientationDownMirrored = 5,
    UIImageOrientationLeftMirrored = 6,
    UIImageOrientationRightMirrored = 7,
};

UIImageOrientation orientationFromExif(int exifOrientation);
bool orientationSwapsSides(UIImageOrientation o);

class UIImage;
using UIImagePtr = std::shared_ptr<UIImage>;
class CIImage;

class UIImage {
public:
    static UIImagePtr imageWithCGImage(CGImageRef image, CGFloat scale = 1.0,
                                       UIImageOrientation orientation = UIImageOrientationUp);
    // Scale 1, orientation up; none without an image (ci_image.cpp).
    static UIImagePtr imageWithCIImage(const std::shared_ptr<const CIImage>& image);
    // JPEG, PNG, WebP, TIFF and HEIC. The file's EXIF orientation becomes the
    // image's orientation; the pixels stay as stored. Missing or unreadable
    // files give null and a log line.
    static UIImagePtr imageWithContentsOfFile(const std::string& path);
    // The same from a file's bytes in memory; null and a log line when they do not decode.
    static UIImagePtr imageWithData(const std::vector<uint8_t>& data);
    // A bundle image: "<name>.png" (or the name as given when it has a type) in the
    // bundle root or the given folder; "@2x" variants are taken at scale 2.
    static UIImagePtr imageNamed(const std::string& name, const std::string& folder = {});

    CGImageRef CGImage() const { return cgImage_; }
    CGFloat scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    // Pixels / scale, width and height swapped for the left and right orientations.
    CGSize size() const;

private:
    UIImage() = default;
    CGImageRef cgImage_;
    CGFloat scale_ = 1.0;
    UIImageOrientation orientation_ = UIImageOrientationUp;
};

// A photo file's image and, for a HEIC photo that carries one, its portrait
// effects matte as a grey image.
// Without an image, failure says why in a few words ("the photo is 32000 x
// 32000 pixels, more than ..."); damaged is set when the file was cut short
// or its decoder told of damage part-way, and the image holds what could be
// read of it.
struct LoadedPhoto {
    UIImagePtr image;
    UIImagePtr portraitMatte;
    std::string failure;
    bool damaged = false;

    // A photo that came whole from elsewhere (a camera, a test).
    static LoadedPhoto of(UIImagePtr image, UIImagePtr portraitMatte = nullptr) {
        LoadedPhoto photo;
        photo.image = std::move(image);
        photo.portraitMatte = std::move(portraitMatte);
        return photo;
    }
};
LoadedPhoto loadPhotoFile(const std::string& path);
// loadPhotoFile of each path, in order, the JPEG, PNG, WebP and TIFF files
// decoded side by side.
std::vector<LoadedPhoto> loadPhotoFiles(const std::vector<std::string>& paths);
// Whether the file's first bytes are those of a HEIF photo (HEIC and kin).
bool isHeifPhotoFile(const std::string& path);
LoadedPhoto loadPhotoData(const std::vector<uint8_t>& data);

// Encoded files of an image drawn upright. Empty on failure.
std::optional<std::vector<uint8_t>> UIImagePNGRepresentation(const UIImagePtr& image);
std::optional<std::vector<uint8_t>> UIImageJPEGRepresentation(const UIImagePtr& image, CGFloat quality);
// Writes PNG or JPEG by the path's ending, atomically: a failed write leaves
// the file that was there. False (a log line, and the reason in error when
// given) on failure.
bool writeImageFile(const UIImagePtr& image, const std::string& path, std::string* error = nullptr);
