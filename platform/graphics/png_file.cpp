// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/png_file.h"

#include "platform/graphics/pixel_memory.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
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

namespace {

[[noreturn]] void quietError(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }

struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int depth = 0, channels = 0;
};

bool readLayout(png_structp png, png_infop info, std::FILE* file, PngLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &layout->width, &layout->height, &depth, &colour, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE || png_get_valid(png, info, PNG_INFO_tRNS)) return false;
    if (depth != 8 && depth != 16) return false;
    if (colour == PNG_COLOR_TYPE_RGB) layout->channels = 3;
    else if (colour == PNG_COLOR_TYPE_RGB_ALPHA) layout->channels = 4;
    else if (colour == PNG_COLOR_TYPE_GRAY && depth == 8) layout->channels = 1;
    else return false;
    layout->depth = depth;
    return true;
}

// 16-bit samples (big-endian in the file) narrow as OpenCV's rounding does:
// (v + 128) / 257 is the rounded v / 257, since no v falls half-way.
bool readRows(png_structp png, const PngLayout& layout, uint8_t* out, uint8_t* wideRow) {
    if (setjmp(png_jmpbuf(png))) return false;
    const size_t rowBytes = static_cast<size_t>(layout.width) * layout.channels;
    for (png_uint_32 y = 0; y < layout.height; ++y) {
        uint8_t* row = out + y * rowBytes;
        if (layout.depth == 8) {
            png_read_row(png, row, nullptr);
            continue;
        }
        png_read_row(png, wideRow, nullptr);
        for (size_t i = 0; i < rowBytes; ++i) {
            const uint32_t v = (uint32_t(wideRow[2 * i]) << 8) | wideRow[2 * i + 1];
            row[i] = static_cast<uint8_t>((v + 128u) / 257u);
        }
    }
    // The chunks after the pixels are checked as OpenCV's decoder checks them.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

CGImageRef readPlainPngFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    png_byte signature[8] = {};
    const bool isPng = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                       png_sig_cmp(signature, 0, sizeof signature) == 0;
    // Errors stay quiet: OpenCV's road reads the file again and reports them.
    png_structp png = isPng ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, nullptr) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info) png_set_sig_bytes(png, sizeof signature);
    CGImageRef image;
    PngLayout layout;
    try {
        if (info && readLayout(png, info, file, &layout)) {
            const size_t rowBytes = static_cast<size_t>(layout.width) * layout.channels;
            std::shared_ptr<std::vector<uint8_t>> bytes = newPixelBytes(rowBytes * layout.height);
            std::vector<uint8_t> wideRow(layout.depth == 16 ? 2 * rowBytes : 0);
            if (readRows(png, layout, bytes->data(), wideRow.data()))
                image = CGImage::create(layout.width, layout.height, layout.channels, rowBytes,
                                        layout.channels == 1 ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                                        layout.channels == 4 ? kCGImageAlphaLast : kCGImageAlphaNone, std::move(bytes));
        }
    } catch (...) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::fclose(file);
        throw;
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(file);
    return image;
}
