#include "engine/image_bridge.h"

#include "platform/foundation/bundle.h"
#include "platform/graphics/context.h"

#include <cstdio>
#include <cstring>

cv::Mat matFromUIImage(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return cv::Mat();
    double w = image->size().width, h = image->size().height;
    int cols = static_cast<int>(w), rows = static_cast<int>(h);
    if (cols <= 0 || rows <= 0) return cv::Mat();
    // Zeroed first: the drawing covers every pixel of an opaque image, and a
    // transparent one then lies over black.
    cv::Mat m(rows, cols, CV_8UC4, cv::Scalar::all(0));
    // A grey bitmap is drawn into the RGB context as equal channels.
    CGContextRef ctx = CGBitmapContextCreate(m.data, static_cast<size_t>(w), static_cast<size_t>(h), 8, m.step[0],
                                             CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast);
    if (!ctx) return m;
    CGContextDrawImage(ctx, CGRectMake(0, 0, w, h), image->CGImage());
    CGContextRelease(ctx);
    return m;
}

UIImagePtr uiImageFromMat(const cv::Mat& matrix) {
    if (matrix.empty() || matrix.depth() != CV_8U || matrix.dims != 2) return nullptr;
    cv::Mat m = matrix.isContinuous() ? matrix : matrix.clone();
    size_t elem = m.elemSize();
    if (elem != 1 && elem != 3 && elem != 4) return nullptr;
    CGColorSpaceModel space = elem == 1 ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB;
    // Bitmap info 0: no alpha; a fourth byte is padding.
    CGImageRef cg = CGImage::createCopy(m.cols, m.rows, elem, space, kCGImageAlphaNone, m.data, m.step[0]);
    return UIImage::imageWithCGImage(cg, 1.0, UIImageOrientationUp);
}

std::optional<std::string> bundleResourcePath(const std::string& name, const std::string& type) {
    auto path = NSBundle::mainBundle().pathForResource(name, type);
    if (!path) {
        std::fprintf(stderr, "Couldn't find '%s.%s' in bundle.", name.c_str(), type.c_str());
        std::fflush(stderr);
    }
    return path;
}
