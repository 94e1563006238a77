#include "engine/image_bridge.h"

#include "engine/row_parallel.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/bitmap_pixel.h"
#include "platform/graphics/context.h"

#include <cstdio>
#include <cstring>

cv::Mat matFromUIImageByDrawing(const UIImagePtr& image) {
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


// A bitmap already of the matrix's size is drawn at one pixel a pixel with no
// filtering, so copying the pixels over (rows over the cores) gives the drawing
// road's bytes without its two full-image conversions; it also reaches sides
// the drawing surfaces cannot take.
cv::Mat matFromUIImage(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return cv::Mat();
    const CGImage& img = *image->CGImage();
    double w = image->size().width, h = image->size().height;
    int cols = static_cast<int>(w), rows = static_cast<int>(h);
    if (cols <= 0 || rows <= 0) return cv::Mat();
    if (w != static_cast<double>(img.width()) || h != static_cast<double>(img.height()))
        return matFromUIImageByDrawing(image);
    cv::Mat m(rows, cols, CV_8UC4);
    // Composed over black, as the drawing road leaves it: the premultiplied
    // colour, the fourth byte 255.
    const BitmapPixelReader reader(img);
    const size_t bpp = reader.bytesPerPixel();
    forEachRowRange(rows, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint8_t* p = img.row(static_cast<size_t>(y));
            uint8_t* d = m.ptr<uint8_t>(y);
            for (int x = 0; x < cols; ++x, p += bpp, d += 4) {
                uint32_t r, g, b, a;
                reader.read(p, r, g, b, a);
                d[0] = static_cast<uint8_t>(r);
                d[1] = static_cast<uint8_t>(g);
                d[2] = static_cast<uint8_t>(b);
                d[3] = 255;
            }
        }
    }, 64);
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
