#include "engine/image_bridge.h"

#include "engine/row_parallel.h"
#include "platform/foundation/bundle.h"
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

namespace {

// One bitmap pixel as the drawing road leaves it: the colour premultiplied by
// its alpha (so composed over black), the fourth byte 255.
inline void copyPixel(const uint8_t* p, size_t bpp, bool alphaFirst, bool straight, bool alpha, uint8_t* d) {
    uint32_t r, g, b, a = 255;
    if (bpp == 1) {
        r = g = b = p[0];
    } else if (bpp == 2) {   // grey and alpha
        r = g = b = p[0];
        a = p[1];
        if (a < 255) r = g = b = (p[0] * a + 127) / 255;
    } else if (bpp == 3) {
        r = p[0]; g = p[1]; b = p[2];
    } else {
        const uint8_t* c = alphaFirst ? p + 1 : p;
        r = c[0]; g = c[1]; b = c[2];
        if (alpha) {
            a = alphaFirst ? p[0] : p[3];
            if (straight && a < 255) {
                r = (r * a + 127) / 255; g = (g * a + 127) / 255; b = (b * a + 127) / 255;
            }
        }
    }
    d[0] = static_cast<uint8_t>(r);
    d[1] = static_cast<uint8_t>(g);
    d[2] = static_cast<uint8_t>(b);
    d[3] = 255;
}

}  // namespace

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
    const size_t bpp = img.bytesPerPixel();
    const CGImageAlphaInfo info = img.alphaInfo();
    const bool alphaFirst = info == kCGImageAlphaPremultipliedFirst || info == kCGImageAlphaFirst ||
                            info == kCGImageAlphaNoneSkipFirst;
    const bool straight = info == kCGImageAlphaLast || info == kCGImageAlphaFirst;
    const bool alpha = img.hasAlpha();
    forEachRowRange(rows, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint8_t* p = img.row(static_cast<size_t>(y));
            uint8_t* d = m.ptr<uint8_t>(y);
            for (int x = 0; x < cols; ++x, p += bpp, d += 4) copyPixel(p, bpp, alphaFirst, straight, alpha, d);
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
