// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/png_file.h"

#include "platform/graphics/pixel_memory.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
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

}   // namespace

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

// The file's bytes as libpng reads them; running out is an error like any other.
struct ByteSource {
    const uint8_t* bytes;
    size_t size, at;
};

void readFromBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "the file is cut short");
    std::memcpy(out, source->bytes + source->at, length);
    source->at += length;
}

struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int depth = 0, channels = 0;
};

bool readLayout(png_structp png, png_infop info, ByteSource* source, PngLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, readFromBytes);
    png_read_info(png, info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &layout->width, &layout->height, &depth, &colour, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE || png_get_valid(png, info, PNG_INFO_tRNS)) return false;
    if (depth != 8 && depth != 16) return false;
    if (colour == PNG_COLOR_TYPE_RGB)
        layout->channels = 3;
    else if (colour == PNG_COLOR_TYPE_RGB_ALPHA)
        layout->channels = 4;
    else if (colour == PNG_COLOR_TYPE_GRAY && depth == 8)
        layout->channels = 1;
    else
        return false;
    layout->depth = depth;
    return true;
}

// 16-bit samples (big-endian in the file) narrow as OpenCV's rounding does:
// (v + 128) / 257 is the rounded v / 257, since no v falls half-way. rowsRead
// counts the rows written whole: libpng writes a row only once it has all of it.
bool readRows(png_structp png, const PngLayout& layout, uint8_t* out, uint8_t* wideRow, png_uint_32* rowsRead) {
    if (setjmp(png_jmpbuf(png))) return false;
    const size_t rowBytes = static_cast<size_t>(layout.width) * layout.channels;
    for (png_uint_32 y = 0; y < layout.height; ++y) {
        uint8_t* row = out + y * rowBytes;
        if (layout.depth == 8) {
            png_read_row(png, row, nullptr);
        } else {
            png_read_row(png, wideRow, nullptr);
            for (size_t i = 0; i < rowBytes; ++i) {
                const uint32_t v = (uint32_t(wideRow[2 * i]) << 8) | wideRow[2 * i + 1];
                row[i] = static_cast<uint8_t>((v + 128u) / 257u);
            }
        }
        *rowsRead = y + 1;
    }
    // The chunks after the pixels are checked as OpenCV's decoder checks them.
    png_read_end(png, nullptr);
    return true;
}

// The rows a broken file did not give are grey and opaque, as in a JPEG cut short.
void fillGreyFrom(uint8_t* out, const PngLayout& layout, png_uint_32 firstRow) {
    const size_t rowBytes = static_cast<size_t>(layout.width) * layout.channels;
    uint8_t* p = out + firstRow * rowBytes;
    const uint8_t* end = out + layout.height * rowBytes;
    std::memset(p, 128, static_cast<size_t>(end - p));
    if (layout.channels == 4)
        for (p += 3; p < end; p += 4) *p = 255;
}

}   // namespace

PlainPng readPlainPng(const uint8_t* bytes, size_t size) {
    PlainPng result;
    ByteSource source{bytes, size, 8};
    const bool isPng = bytes && size >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
    // Errors stay quiet: OpenCV's road reads the file again and reports them.
    png_structp png = isPng ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, nullptr) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info) png_set_sig_bytes(png, 8);
    PngLayout layout;
    try {
        if (info && readLayout(png, info, &source, &layout)) {
            const size_t rowBytes = static_cast<size_t>(layout.width) * layout.channels;
            std::shared_ptr<std::vector<uint8_t>> pixels = newPixelBytes(rowBytes * layout.height);
            std::vector<uint8_t> wideRow(layout.depth == 16 ? 2 * rowBytes : 0);
            png_uint_32 rowsRead = 0;
            result.complete = readRows(png, layout, pixels->data(), wideRow.data(), &rowsRead);
            if (!result.complete && rowsRead < layout.height) fillGreyFrom(pixels->data(), layout, rowsRead);
            if (result.complete || rowsRead > 0)
                result.image =
                    CGImage::create(layout.width, layout.height, layout.channels, rowBytes,
                                    layout.channels == 1 ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                                    layout.channels == 4 ? kCGImageAlphaLast : kCGImageAlphaNone, std::move(pixels));
        }
    } catch (...) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        throw;
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    if (!result.image) result.complete = true;
    return result;
}
