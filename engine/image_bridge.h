// Conversions between images and 8-bit OpenCV matrices, and bundle lookups.
// Every conversion copies the pixels: an image and a matrix never share memory.
#pragma once

#include "platform/graphics/image.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>

// A CV_8UC4 matrix (red, green, blue, a fourth byte that carries no alpha) of
// the image's size in points, the stored bitmap drawn into it. Nil gives an
// empty matrix.
cv::Mat matFromUIImage(const UIImagePtr& image);
// The same through a bitmap context, the road every other size takes; it
// defines the bytes that matFromUIImage gives.
cv::Mat matFromUIImageByDrawing(const UIImagePtr& image);

// An image of scale 1 holding a copy of the matrix: one channel gives a grey
// image, three an RGB image, four an RGB image whose fourth byte is padding.
UIImagePtr uiImageFromMat(const cv::Mat& matrix);

// The path of a resource in the bundle's root, or nothing after writing
// "Couldn't find '<name>.<type>' in bundle." (no line end) to standard error.
std::optional<std::string> bundleResourcePath(const std::string& name, const std::string& type);
