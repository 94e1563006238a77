#include "platform/graphics/png_file.h"

#include "platform/graphics/pixel_memory.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <new>

namespace {

void appendToBuffer(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // No exception may cross libpng's frames; its own error leaves instead.
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void noFlush(png_structp) {}

// Kept apart from any object with a destructor: libpng leaves by longjmp.
bool encodeRows(png_structp png, png_infop info, const CGImage& image, std::vector<uint8_t>* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendToBuffer, noFlush);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    const bool grey = image.bytesPerPixel() == 1;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The padding byte is dropped by the encoder as it reads each row.
    if (image.bytesPerPixel() == 4) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (size_t y = 0; y < image.height(); ++y) png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, info);
    return true;
}

}  // namespace

bool pngRowsWritable(const CGImage& image) {
    if (image.isMask() || image.hasAlpha() || image.width() == 0 || image.height() == 0) return false;
    if (image.width() > PNG_UINT_31_MAX || image.height() > PNG_UINT_31_MAX) return false;
    switch (image.bytesPerPixel()) {
    case 1: return image.colorSpace() == CGColorSpaceModel::Monochrome && image.alphaInfo() != kCGImageAlphaOnly;
    case 3: return image.colorSpace() == CGColorSpaceModel::RGB;
    case 4:
        return image.colorSpace() == CGColorSpaceModel::RGB &&
               (image.alphaInfo() == kCGImageAlphaNone || image.alphaInfo() == kCGImageAlphaNoneSkipLast);
    default: return false;
    }
}

std::optional<std::vector<uint8_t>> writePngRows(const CGImage& image) {
    if (!pngRowsWritable(image)) return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> out;
    // Room for the file up front, touched only as far as it is written: a
    // photo seldom compresses to more than its raw size.
    const size_t rowBytes = image.width() * (image.bytesPerPixel() == 1 ? 1 : 3) + 1;
    out.reserve(rowBytes * image.height() + 1024);
    adviseHugePages(out.data(), out.capacity());
    const bool written = info && encodeRows(png, info, image, &out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written) return std::nullopt;
    return out;
}
