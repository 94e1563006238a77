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

// The rows handed to the encoder: 1 (grey), 3 or 4 bytes a pixel, colour
// blue first or red first, a fourth byte padding or alpha.
struct RowsIn {
    const uint8_t* data;
    size_t bytesPerRow, width, height;
    int bytesPerPixel;
    bool blueFirst, alpha;
};

[[noreturn]] void writeFailed(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void writeWarned(png_structp, png_const_charp) {}

// Kept apart from any object with a destructor: libpng leaves by longjmp.
bool encodeRows(png_structp png, png_infop info, const RowsIn& rows, std::vector<uint8_t>* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendToBuffer, noFlush);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    const int colour = rows.bytesPerPixel == 1 ? PNG_COLOR_TYPE_GRAY
                       : rows.alpha            ? PNG_COLOR_TYPE_RGB_ALPHA
                                               : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width), static_cast<png_uint_32>(rows.height), 8, colour,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (rows.blueFirst) png_set_bgr(png);
    // The padding byte is dropped by the encoder as it reads each row.
    if (rows.bytesPerPixel == 4 && !rows.alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (size_t y = 0; y < rows.height; ++y)
        png_write_row(png, const_cast<png_bytep>(rows.data + y * rows.bytesPerRow));
    png_write_end(png, info);
    return true;
}

std::optional<std::vector<uint8_t>> writeRows(const RowsIn& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, writeFailed, writeWarned);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> out;
    // Room for the file up front, touched only as far as it is written: a
    // photo seldom compresses to more than its raw size.
    const size_t rowBytes = rows.width * (rows.bytesPerPixel == 4 && !rows.alpha ? 3 : rows.bytesPerPixel) + 1;
    out.reserve(rowBytes * rows.height + 1024);
    adviseHugePages(out.data(), out.capacity());
    const bool written = info && encodeRows(png, info, rows, &out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written) return std::nullopt;
    return out;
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
    return writeRows(RowsIn{image.data(), image.bytesPerRow(), image.width(), image.height(),
                            static_cast<int>(image.bytesPerPixel()), false, false});
}

std::optional<std::vector<uint8_t>> writePngPixels(const uint8_t* data, size_t bytesPerRow, size_t width, size_t height,
                                                   int channels) {
    if (!data || width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX) return std::nullopt;
    if (channels != 1 && channels != 3 && channels != 4) return std::nullopt;
    return writeRows(RowsIn{data, bytesPerRow, width, height, channels, true, channels == 4});
}

namespace {

// What one decode heard: libpng's words for the log, and whether a chunk's
// checksum failed where libpng only warns (an ancillary chunk, dropped).
struct PngReport {
    std::vector<std::string>* messages;
    bool brokenChunk = false;
};

// libpng ends a message with its chunk's name and "CRC error" when the checksum fails.
bool isChecksumWarning(const char* message) {
    const size_t n = std::strlen(message), tail = std::strlen("CRC error");
    return n >= tail && std::strcmp(message + n - tail, "CRC error") == 0;
}

void keepMessage(png_structp png, const char* message) {
    auto* report = static_cast<PngReport*>(png_get_error_ptr(png));
    // No exception may cross libpng's frames: a message that cannot be kept is lost.
    try {
        report->messages->push_back(std::string("libpng: ") + message);
    } catch (const std::bad_alloc&) {}
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
    keepMessage(png, message);
    std::longjmp(png_jmpbuf(png), 1);
}

void pngWarned(png_structp png, png_const_charp message) {
    keepMessage(png, message);
    if (isChecksumWarning(message)) static_cast<PngReport*>(png_get_error_ptr(png))->brokenChunk = true;
}

// The file's bytes as libpng reads them; running out is an error like any
// other. Each chunk's header passes through here before libpng sizes a
// buffer by it, so a length beyond the file's end is refused first. IDAT
// data is streamed, never held whole: a file cut short inside it keeps the
// rows before the cut.
struct ByteSource {
    const uint8_t* bytes;
    size_t size, at;
    size_t nextChunk = 8;
};

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void readFromBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "the file is cut short");
    if (source->at == source->nextChunk && length >= 8) {
        const uint8_t* header = source->bytes + source->at;
        const uint64_t chunkLength = bigEndian32(header);
        const uint64_t left = source->size - source->at - 8;
        const bool idat = std::memcmp(header + 4, "IDAT", 4) == 0;
        if (!idat && chunkLength + 4 > left) png_error(png, "a chunk is longer than what remains of the file");
        source->nextChunk = source->at + 12 + static_cast<size_t>(chunkLength);
    }
    std::memcpy(out, source->bytes + source->at, length);
    source->at += length;
}

// The bitmap a file gives: channels and the file's own sample depth after
// the expansions, rows narrowed to 8 bits as they are read.
struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int depth = 0, channels = 0;
    bool interlaced = false;
    int passes = 1;
    bool plain = false;   // rows given as far as read when it breaks
};

// The expansions OpenCV's decoder asks of libpng: a palette to colour, a
// transparent colour to alpha where the bitmap has four channels (never for
// grey, whose transparent colour is dropped), grey below 8 bits to 8, grey
// with alpha to colour with alpha.
bool readLayout(png_structp png, png_infop info, ByteSource* source, PngLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, readFromBytes);
    png_read_info(png, info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &layout->width, &layout->height, &depth, &colour, &interlace, nullptr, nullptr);
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    switch (colour) {
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        layout->channels = transparentColour ? 4 : 3;
        break;
    case PNG_COLOR_TYPE_RGB: layout->channels = transparentColour ? 4 : 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: layout->channels = 4; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        layout->channels = 4;
        break;
    case PNG_COLOR_TYPE_GRAY:
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        layout->channels = 1;
        break;
    default: return false;
    }
    if (layout->channels == 4 && transparentColour) png_set_tRNS_to_alpha(png);
    layout->depth = depth == 16 ? 16 : 8;
    layout->interlaced = interlace != PNG_INTERLACE_NONE;
    if (layout->interlaced) layout->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->plain = !layout->interlaced && !transparentColour && (depth == 8 || depth == 16) &&
                    (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA ||
                     (colour == PNG_COLOR_TYPE_GRAY && depth == 8));
    // The row libpng gives must be the row laid out here.
    return png_get_rowbytes(png, info) == static_cast<size_t>(layout->width) * layout->channels * (layout->depth / 8);
}

// 16-bit samples (big-endian in the file) narrow as OpenCV's rounding does:
// (v + 128) / 257 is the rounded v / 257, since no v falls half-way.
void narrowRow(const uint8_t* wide, uint8_t* row, size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
        const uint32_t v = (uint32_t(wide[2 * i]) << 8) | wide[2 * i + 1];
        row[i] = static_cast<uint8_t>((v + 128u) / 257u);
    }
}

// rowsRead counts the rows written whole: libpng writes a row only once it
// has all of it. An interlaced file's rows are whole only after its last
// pass, so it is read into wide (all of it at 16 bits) and counted then.
bool readRows(png_structp png, const PngLayout& layout, uint8_t* out, uint8_t* wide, png_uint_32* rowsRead) {
    if (setjmp(png_jmpbuf(png))) return false;
    const size_t samples = static_cast<size_t>(layout.width) * layout.channels;
    const size_t wideBytes = layout.depth == 16 ? 2 * samples : 0;
    if (layout.interlaced) {
        for (int pass = 0; pass < layout.passes; ++pass)
            for (png_uint_32 y = 0; y < layout.height; ++y)
                png_read_row(png, wideBytes ? wide + y * wideBytes : out + y * samples, nullptr);
        if (wideBytes)
            for (png_uint_32 y = 0; y < layout.height; ++y) narrowRow(wide + y * wideBytes, out + y * samples, samples);
        *rowsRead = layout.height;
    } else {
        for (png_uint_32 y = 0; y < layout.height; ++y) {
            uint8_t* row = out + y * samples;
            if (wideBytes) {
                png_read_row(png, wide, nullptr);
                narrowRow(wide, row, samples);
            } else {
                png_read_row(png, row, nullptr);
            }
            *rowsRead = y + 1;
        }
    }
    // The chunks after the pixels are read and their checksums checked too.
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

PngPicture readPngFile(const uint8_t* bytes, size_t size) {
    PngPicture result;
    if (!bytes || size < 8 || png_sig_cmp(bytes, 0, 8) != 0) return result;
    ByteSource source{bytes, size, 8};
    PngReport report{&result.messages};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &report, pngFailed, pngWarned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        return result;
    }
    png_set_sig_bytes(png, 8);
    PngLayout layout;
    try {
        if (readLayout(png, info, &source, &layout)) {
            const size_t rowBytes = static_cast<size_t>(layout.width) * layout.channels;
            std::shared_ptr<std::vector<uint8_t>> pixels = newPixelBytes(rowBytes * layout.height);
            const size_t wideRows = layout.depth != 16 ? 0 : layout.interlaced ? layout.height : 1;
            std::vector<uint8_t> wide(2 * rowBytes * wideRows);
            png_uint_32 rowsRead = 0;
            const bool whole = readRows(png, layout, pixels->data(), wide.data(), &rowsRead);
            result.damaged = !whole || report.brokenChunk;
            if (!whole && rowsRead < layout.height) fillGreyFrom(pixels->data(), layout, rowsRead);
            if (whole ? layout.plain || !report.brokenChunk : layout.plain && rowsRead > 0)
                result.image =
                    CGImage::create(layout.width, layout.height, layout.channels, rowBytes,
                                    layout.channels == 1 ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                                    layout.channels == 4 ? kCGImageAlphaLast : kCGImageAlphaNone, std::move(pixels));
        }
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}
