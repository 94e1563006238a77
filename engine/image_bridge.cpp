// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image_bridge.h"

#include "engine/row_parallel.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/bitmap_pixel.h"
#include "platform/graphics/context.h"
#include "platform/graphics/pixel_memory.h"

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

// Whether the bitmap is already of the image's size in points, so that drawing
// it would place one pixel on one pixel with no filtering.
bool drawsPixelForPixel(const UIImagePtr& image) {
    return static_cast<double>(image->CGImage()->width()) == image->size().width &&
           static_cast<double>(image->CGImage()->height()) == image->size().height;
}

bool hasPoints(const UIImagePtr& image) {
    return image && image->CGImage() && static_cast<int>(image->size().width) > 0 &&
           static_cast<int>(image->size().height) > 0;
}

// Every pixel of the bitmap, composed over black as the drawing road leaves
// it (the premultiplied colour), handed to put(row of m, column, r, g, b) with
// rows over the cores.
template <typename Put>
void readBitmap(const CGImage& img, cv::Mat& m, Put&& put) {
    const BitmapPixelReader reader(img);
    const size_t bpp = reader.bytesPerPixel();
    const int cols = m.cols;
    forEachRowRange(
        m.rows,
        [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint8_t* p = img.row(static_cast<size_t>(y));
                uint8_t* row = m.ptr<uint8_t>(y);
                for (int x = 0; x < cols; ++x, p += bpp) {
                    uint32_t r, g, b, a;
                    reader.read(p, r, g, b, a);
                    put(row, x, r, g, b);
                }
            }
        },
        64);
}

// The fourth byte is 255, as the drawing road leaves it.
void copyBitmapInto(const CGImage& img, cv::Mat& m) {
    readBitmap(img, m, [](uint8_t* row, int x, uint32_t r, uint32_t g, uint32_t b) {
        uint8_t* d = row + 4 * x;
        d[0] = static_cast<uint8_t>(r);
        d[1] = static_cast<uint8_t>(g);
        d[2] = static_cast<uint8_t>(b);
        d[3] = 255;
    });
}

void copyRows(const cv::Mat& from, cv::Mat& to) {
    const size_t rowBytes = static_cast<size_t>(from.cols) * from.elemSize();
    forEachRowRange(
        from.rows,
        [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) std::memcpy(to.ptr(y), from.ptr(y), rowBytes);
        },
        64);
}

}   // namespace

// A bitmap already of the matrix's size is drawn at one pixel a pixel with no
// filtering, so copying the pixels over gives the drawing road's bytes without
// its two full-image conversions; it also reaches sides the drawing surfaces
// cannot take.
cv::Mat matFromUIImage(const UIImagePtr& image) {
    if (!hasPoints(image)) return cv::Mat();
    if (!drawsPixelForPixel(image)) return matFromUIImageByDrawing(image);
    cv::Mat m(static_cast<int>(image->size().height), static_cast<int>(image->size().width), CV_8UC4);
    copyBitmapInto(*image->CGImage(), m);
    return m;
}

cv::Mat redPlaneFromUIImage(const UIImagePtr& image) {
    if (!hasPoints(image)) return cv::Mat();
    cv::Mat red;
    if (!drawsPixelForPixel(image)) {
        cv::extractChannel(matFromUIImageByDrawing(image), red, 0);
        return red;
    }
    const CGImage& img = *image->CGImage();
    red.create(static_cast<int>(img.height()), static_cast<int>(img.width()), CV_8UC1);
    readBitmap(img, red, [](uint8_t* row, int x, uint32_t r, uint32_t, uint32_t) { row[x] = static_cast<uint8_t>(r); });
    return red;
}

// Colour first and nothing to premultiply: the stored bytes are already the
// first three bytes matFromUIImage would write.
cv::Mat colourViewOfUIImage(const UIImagePtr& image) {
    if (!hasPoints(image)) return cv::Mat();
    const CGImage& img = *image->CGImage();
    const CGImageAlphaInfo info = img.alphaInfo();
    const bool colourFirst =
        img.bytesPerPixel() == 3 ||
        (img.bytesPerPixel() == 4 &&
         (info == kCGImageAlphaNone || info == kCGImageAlphaNoneSkipLast || info == kCGImageAlphaPremultipliedLast));
    if (!drawsPixelForPixel(image) || !colourFirst) return matFromUIImage(image);
    return cv::Mat(static_cast<int>(img.height()), static_cast<int>(img.width()),
                   CV_8UC(static_cast<int>(img.bytesPerPixel())), const_cast<uint8_t*>(img.data()), img.bytesPerRow());
}

SharedBitmap sharedBitmapFromUIImage(const UIImagePtr& image) {
    if (!hasPoints(image)) return {};
    const int cols = static_cast<int>(image->size().width), rows = static_cast<int>(image->size().height);
    SharedBitmap bitmap;
    bitmap.bytes = newPixelBytes(static_cast<size_t>(cols) * rows * 4);
    bitmap.matrix = cv::Mat(rows, cols, CV_8UC4, bitmap.bytes->data());
    if (drawsPixelForPixel(image))
        copyBitmapInto(*image->CGImage(), bitmap.matrix);
    else
        copyRows(matFromUIImageByDrawing(image), bitmap.matrix);
    return bitmap;
}

UIImagePtr uiImageFromSharedBitmap(SharedBitmap&& bitmap) {
    SharedBitmap taken = std::move(bitmap);
    bitmap = {};
    const cv::Mat& m = taken.matrix;
    if (m.empty() || !taken.bytes) return nullptr;
    const size_t elem = m.elemSize();
    CGColorSpaceModel space = elem == 1 ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB;
    CGImageRef cg = CGImage::create(m.cols, m.rows, elem, m.step[0], space, kCGImageAlphaNone, std::move(taken.bytes));
    return UIImage::imageWithCGImage(cg, 1.0, UIImageOrientationUp);
}

// Rows copied over the cores into a tightly packed buffer, as CGImage::createCopy packs them.
UIImagePtr uiImageFromMat(const cv::Mat& matrix) {
    if (matrix.empty() || matrix.depth() != CV_8U || matrix.dims != 2) return nullptr;
    const size_t elem = matrix.elemSize();
    if (elem != 1 && elem != 3 && elem != 4) return nullptr;
    SharedBitmap bitmap;
    bitmap.bytes = newPixelBytes(static_cast<size_t>(matrix.cols) * matrix.rows * elem);
    bitmap.matrix = cv::Mat(matrix.rows, matrix.cols, matrix.type(), bitmap.bytes->data());
    copyRows(matrix, bitmap.matrix);
    return uiImageFromSharedBitmap(std::move(bitmap));
}

std::optional<std::string> bundleResourcePath(const std::string& name, const std::string& type) {
    auto path = NSBundle::mainBundle().pathForResource(name, type);
    if (!path) {
        std::fprintf(stderr, "Couldn't find '%s.%s' in bundle.\n", name.c_str(), type.c_str());
        std::fflush(stderr);
    }
    return path;
}
