// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between images and 8-bit OpenCV matrices, and bundle lookups.
// Every conversion copies the pixels, except a shared bitmap handed on whole
// and a colour view, which read the image's own bytes.
#pragma once

#include "platform/graphics/image.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A CV_8UC4 matrix (red, green, blue, a fourth byte that carries no alpha) of
// the image's size in points, the stored bitmap drawn into it. Nil gives an
// empty matrix.
cv::Mat matFromUIImage(const UIImagePtr& image);
// The same through a bitmap context, the road every other size takes; it
// defines the bytes that matFromUIImage gives.
cv::Mat matFromUIImageByDrawing(const UIImagePtr& image);
// Byte 0 of every pixel of matFromUIImage (the red channel) as a CV_8UC1
// matrix, without making the other three.
cv::Mat redPlaneFromUIImage(const UIImagePtr& image);
// A matrix whose first three bytes a pixel are those of matFromUIImage; for an
// upright RGB bitmap without alpha at one pixel a point it is a header over the
// image's own bytes (the fourth byte then is the bitmap's padding), else a copy.
// Read only: the image never changes.
cv::Mat colourViewOfUIImage(const UIImagePtr& image);

// A matrix over a bitmap buffer, so that the image made of it at the end
// takes the pixels over instead of copying them.
struct SharedBitmap {
    std::shared_ptr<std::vector<uint8_t>> bytes;
    cv::Mat matrix;   // continuous, over bytes
};
// matFromUIImage's bytes in a shared bitmap; empty for what gives an empty matrix.
SharedBitmap sharedBitmapFromUIImage(const UIImagePtr& image);
// The image uiImageFromMat would make of the bitmap's matrix, over the same
// buffer; the bitmap is left empty. Nil for an empty bitmap.
UIImagePtr uiImageFromSharedBitmap(SharedBitmap&& bitmap);

// An image of scale 1 holding a copy of the matrix: one channel gives a grey
// image, three an RGB image, four an RGB image whose fourth byte is padding.
UIImagePtr uiImageFromMat(const cv::Mat& matrix);

// The path of a resource in the bundle's root, or nothing after writing the
// line "Couldn't find '<name>.<type>' in bundle." to standard error.
std::optional<std::string> bundleResourcePath(const std::string& name, const std::string& type);
