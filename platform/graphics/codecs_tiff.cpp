// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF in the codec module: libtiff called by us, once, over the bytes in
// memory or the open file. The picture is the one imgcodecs made of it (with
// IMREAD_UNCHANGED): 8-bit kinds through libtiff's RGBA reader, 16-bit and
// floating-point ones strip by strip or tile by tile, blue first. The size
// limits hold on libtiff's own reading of the directory, before any buffer
// for pixels is allocated, and libtiff's errors and warnings go to messages.
#include "platform/graphics/codecs.h"
#include "platform/graphics/codecs_formats.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>

namespace {

// What one decode heard from libtiff: every error is a strip or tile it could
// not decode (or a directory it could not read), and makes the photo damaged.
struct TiffHeard {
    std::vector<std::string>* messages = nullptr;
    int errors = 0;
};

void keepTiffMessage(TiffHeard* heard, const char* module, const char* format, va_list args) {
    if (!heard || !heard->messages) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    const std::string line = module && *module ? std::string(module) + ": " + text : std::string(text);
    keepCodecMessage(heard->messages, "libtiff", line.c_str());
}

int hearTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* heard = static_cast<TiffHeard*>(user);
    ++heard->errors;
    keepTiffMessage(heard, module, format, args);
    return 1;   // handled: libtiff prints nothing of its own
}

int hearTiffWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
    keepTiffMessage(static_cast<TiffHeard*>(user), module, format, args);
    return 1;
}

// A message libtiff gives with no file to hand (none is expected once every
// open carries its own handlers) still reaches the decode of its thread.
thread_local TiffHeard* threadHeard = nullptr;

void hearUnattachedError(thandle_t, const char* module, const char* format, va_list args) {
    if (threadHeard) ++threadHeard->errors;
    keepTiffMessage(threadHeard, module, format, args);
}

void hearUnattachedWarning(thandle_t, const char* module, const char* format, va_list args) {
    keepTiffMessage(threadHeard, module, format, args);
}

// The bytes in memory as libtiff's client file; a read past the end gives
// what there is, a seek past it stops at the end, as imgcodecs' reader did.
struct MemoryFile {
    const uint8_t* data;
    toff_t size, at;
};

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(handle);
    const toff_t left = f->size - f->at;
    const toff_t count = std::min<toff_t>(static_cast<toff_t>(std::max<tmsize_t>(n, 0)), left);
    if (count) std::memcpy(buffer, f->data + f->at, count);
    f->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(handle);
    toff_t to = f->at;
    if (whence == SEEK_SET) to = offset;
    if (whence == SEEK_CUR) to += offset;
    if (whence == SEEK_END) to = f->size + offset;
    f->at = std::min(to, f->size);
    return f->at;
}

int closeMemory(thandle_t) { return 0; }

toff_t sizeOfMemory(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }

// Mapped in place: libtiff reads strips straight from the bytes.
int mapMemory(thandle_t handle, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(handle);
    *base = const_cast<uint8_t*>(f->data);
    *size = f->size;
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// imgcodecs refused a strip or tile buffer of a gigabyte or more, and
// libtiff's own allocations are held below the same bound.
constexpr uint64_t kLargestTileBytes = uint64_t{1} << 30;

TiffHandle openTiff(const std::vector<uint8_t>* bytes, const char* path, MemoryFile* memory, TiffHeard* heard) {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(hearUnattachedError);
        TIFFSetWarningHandlerExt(hearUnattachedWarning);
    });
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kLargestTileBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), hearTiffError, heard);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), hearTiffWarning, heard);
    if (path) return TiffHandle(TIFFOpenExt(path, "r", options.get()));
    *memory = MemoryFile{bytes->data(), bytes->size(), 0};
    return TiffHandle(TIFFClientOpenExt("", "r", memory, readMemory, writeNothing, seekMemory, closeMemory,
                                        sizeOfMemory, mapMemory, unmapNothing, options.get()));
}

// The picture's layout as imgcodecs read it from the directory: its depth
// and channels, and the samples each strip or tile holds.
struct TiffLayout {
    int width = 0, height = 0;
    int depth = CV_8U, channels = 1;
    uint16_t photometric = 0, bitsPerSample = 8, storedBits = 8, samples = 1;
    bool tiled = false, hdr = false, separate = false;
    uint32_t tileWidth = 0, tileHeight = 0;   // a strip's rows for a striped one
};

// imgcodecs' reading of the directory; false for kinds it refused (other
// bit depths, integer samples of 32 or 64 bits, more than four channels).
bool readLayout(TIFF* tif, TiffLayout* l) {
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l->photometric))
        return false;
    const bool grey = l->photometric == PHOTOMETRIC_MINISWHITE || l->photometric == PHOTOMETRIC_MINISBLACK;
    uint16_t bits = 8, samples = grey ? 1 : 3;
    if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits)) bits = 1;   // bi-level files may leave it out
    l->storedBits = bits;
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (samples < 1 || samples > 4) return false;
    // LogLuv (what imwrite makes of a floating-point colour picture) is read
    // as floating-point XYZ, turned into BGR once whole.
    if (samples == 3 && l->photometric == PHOTOMETRIC_LOGLUV) {
        if (!TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT)) return false;
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        l->hdr = true;
    }
    // Deeper samples it cannot take as they are go through the RGBA reader.
    if (!l->hdr && bits > 8 && (l->photometric > 2 || (samples != 1 && samples != 3 && samples != 4))) bits = 8;
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
    const bool integer = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT;
    switch (bits) {
    case 1:
    case 8:
        if (!integer) return false;
        l->depth = format == SAMPLEFORMAT_INT ? CV_8S : CV_8U;
        l->channels = l->photometric == PHOTOMETRIC_PALETTE ? 3 : grey ? 1 : samples;
        break;
    case 10:
    case 12:
    case 14:
    case 16:
        if (!integer) return false;
        l->depth = format == SAMPLEFORMAT_INT ? CV_16S : CV_16U;
        l->channels = grey ? 1 : samples;
        break;
    case 32:
    case 64:
        // Integer samples this wide made matrices nothing here shows.
        if (format != SAMPLEFORMAT_IEEEFP && !l->hdr) return false;
        l->depth = bits == 32 ? CV_32F : CV_64F;
        l->channels = samples;
        break;
    default: return false;
    }
    l->width = static_cast<int>(std::min<uint32_t>(width, std::numeric_limits<int>::max()));
    l->height = static_cast<int>(std::min<uint32_t>(height, std::numeric_limits<int>::max()));
    uint16_t planes = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planes);
    l->separate = samples > 1 && planes == PLANARCONFIG_SEPARATE;
    l->bitsPerSample = bits;
    l->samples = samples;
    l->tiled = TIFFIsTiled(tif) != 0;
    return true;
}

// The strip's or tile's size imgcodecs allocated for; false where it refused
// (no tile size, a buffer of a gigabyte or more).
bool readTileSize(TIFF* tif, TiffLayout* l) {
    uint32_t tileWidth = static_cast<uint32_t>(l->width), tileHeight = 0;
    if (l->tiled) {
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight))
            return false;
    } else {
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &tileHeight);
    }
    if (tileWidth == 0) tileWidth = static_cast<uint32_t>(l->width);
    if (tileHeight == 0 || (!l->tiled && tileHeight == std::numeric_limits<uint32_t>::max()))
        tileHeight = static_cast<uint32_t>(l->height);
    if (tileWidth > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
        tileHeight > static_cast<uint32_t>(std::numeric_limits<int>::max()))
        return false;
    // imgcodecs' bound on the samples as stored, and on its buffer: RGBA
    // words for the 8-bit kinds.
    const uint64_t pixels = uint64_t{tileWidth} * tileHeight;
    const uint64_t stored = pixels * l->samples * (l->storedBits / 8);
    const bool rgba = CV_ELEM_SIZE1(l->depth) == 1;
    const uint64_t buffer = rgba ? pixels * 4 : (pixels * l->samples * l->bitsPerSample + 7) / 8;
    if (stored >= kLargestTileBytes || buffer >= kLargestTileBytes) return false;
    // A strip taller than the picture decodes as the picture's rows: the
    // buffer need hold no more.
    if (!l->tiled) tileHeight = std::min(tileHeight, static_cast<uint32_t>(l->height));
    l->tileWidth = tileWidth;
    l->tileHeight = tileHeight;
    return true;
}

bool outside(uint64_t width, uint64_t height, const SoftluneTiffLimits& limits) {
    return width > limits.largestSide || height > limits.largestSide || width * height > limits.largestPixels;
}

// The grey imgcodecs made of colour samples: ITU-R 601 weights in 14-bit
// fixed point, red first.
constexpr int kGreyShift = 14;
constexpr int kGreyRed = static_cast<int>(0.299 * (1 << kGreyShift) + 0.5);
constexpr int kGreyGreen = static_cast<int>(0.587 * (1 << kGreyShift) + 0.5);
constexpr int kGreyBlue = (1 << kGreyShift) - kGreyRed - kGreyGreen;

template <class T>
T greyOf(const T* rgb) {
    return static_cast<T>((rgb[0] * kGreyRed + rgb[1] * kGreyGreen + rgb[2] * kGreyBlue + (1 << (kGreyShift - 1))) >>
                          kGreyShift);
}

// One row of RGBA (or RGB) samples into the picture's row, blue first, or
// grey; alpha kept where the picture has four channels.
template <class T>
void putRow(const T* src, int srcChannels, T* dst, int dstChannels, int width) {
    for (int x = 0; x < width; ++x, src += srcChannels, dst += dstChannels) {
        if (dstChannels == 1) {
            // Floating-point pictures keep every sample: never made grey here.
            if constexpr (std::is_integral_v<T>) dst[0] = srcChannels == 1 ? src[0] : greyOf(src);
        } else if (srcChannels == 1) {
            dst[0] = dst[1] = dst[2] = src[0];
        } else {
            dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
            if (dstChannels == 4) dst[3] = srcChannels == 4 ? src[3] : T(0);
        }
    }
}

// A file stored bottom first has its strips or tiles placed from the
// picture's bottom up, as imgcodecs placed them.
bool storedBottomFirst(TIFF* tif) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    return orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT ||
           orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_LEFTBOT;
}

// 8-bit kinds: libtiff's RGBA reader, which fills a strip or tile from its
// bottom row up; a file stored bottom first lands upside down as it did in
// imgcodecs.
bool readRgba(TIFF* tif, const TiffLayout& l, cv::Mat& out) {
    const bool flip = storedBottomFirst(tif);
    std::vector<uint32_t> raster(size_t{l.tileWidth} * l.tileHeight);
    const int tileWidth = static_cast<int>(l.tileWidth), tileHeight = static_cast<int>(l.tileHeight);
    for (int y = 0; y < l.height; y += tileHeight) {
        const int rows = std::min(tileHeight, l.height - y);
        const int outY = flip ? l.height - y - rows : y;
        for (int x = 0; x < l.width; x += tileWidth) {
            const int cols = std::min(tileWidth, l.width - x);
            const uint8_t* start = reinterpret_cast<const uint8_t*>(raster.data());
            if (!l.tiled) {
                if (!TIFFReadRGBAStrip(tif, static_cast<uint32_t>(y), raster.data())) return false;
            } else {
                if (!TIFFReadRGBATile(tif, static_cast<uint32_t>(x), static_cast<uint32_t>(y), raster.data()))
                    return false;
                start += size_t(tileHeight - rows) * l.tileWidth * 4;
            }
            for (int i = 0; i < rows; ++i)
                putRow(start + size_t(i) * l.tileWidth * 4, 4, out.ptr<uint8_t>(outY + rows - i - 1, x), l.channels,
                       cols);
        }
    }
    return true;
}

// Samples of 10, 12 or 14 bits, packed from the high bit down, widened to
// 16 bits (the scale applied once the picture is whole).
void unpackRow(const uint8_t* src, int bits, size_t count, uint16_t* dst) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < bits; ++b) {
            const size_t bit = i * bits + b;
            v = v << 1 | ((src[bit / 8] >> (7 - bit % 8)) & 1);
        }
        dst[i] = static_cast<uint16_t>(v);
    }
}

// 16-bit and floating-point kinds: each strip or tile decoded as stored,
// samples interleaved, taken in the order imgcodecs took them. Samples in
// separate planes are interleaved first: one block of each plane, then rows.
template <class T>
bool readSamples(TIFF* tif, const TiffLayout& l, cv::Mat& out) {
    if (l.depth == CV_32F || l.depth == CV_64F) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    const int planes = l.separate ? l.samples : 1;
    const size_t planeRowSamples = size_t{l.tileWidth} * (l.samples / planes);
    const size_t planeRowBytes = (planeRowSamples * l.bitsPerSample + 7) / 8;
    const bool packed = l.bitsPerSample < 8 * sizeof(T);
    std::vector<std::vector<uint8_t>> blocks(planes, std::vector<uint8_t>(planeRowBytes * l.tileHeight));
    std::vector<T> row(size_t{l.tileWidth} * l.samples), planeRow(planeRowSamples);
    const tmsize_t blockBytes = static_cast<tmsize_t>(blocks[0].size());
    const uint32_t perPlane = (l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif)) / planes;
    const int tileWidth = static_cast<int>(l.tileWidth), tileHeight = static_cast<int>(l.tileHeight);
    uint32_t index = 0;
    for (int y = 0; y < l.height; y += tileHeight) {
        const int rows = std::min(tileHeight, l.height - y);
        for (int x = 0; x < l.width; x += tileWidth, ++index) {
            const int cols = std::min(tileWidth, l.width - x);
            for (int p = 0; p < planes; ++p) {
                const uint32_t block = index + static_cast<uint32_t>(p) * perPlane;
                const tmsize_t got = l.tiled ? TIFFReadEncodedTile(tif, block, blocks[p].data(), blockBytes)
                                             : TIFFReadEncodedStrip(tif, block, blocks[p].data(), blockBytes);
                if (got < 0) return false;
            }
            for (int i = 0; i < rows; ++i) {
                for (int p = 0; p < planes; ++p) {
                    const uint8_t* src = blocks[p].data() + size_t(i) * planeRowBytes;
                    T* samples = planes == 1 ? row.data() : planeRow.data();
                    if constexpr (std::is_same_v<T, uint16_t>) {
                        if (packed) unpackRow(src, l.bitsPerSample, planeRowSamples, samples);
                    }
                    if (!packed) std::memcpy(samples, src, planeRowSamples * sizeof(T));
                    if (planes > 1)
                        for (size_t k = 0; k < planeRowSamples; ++k) row[k * planes + p] = planeRow[k];
                }
                T* dst = out.ptr<T>(y + i, x);
                if (l.samples == l.channels && (l.samples == 1 || l.samples == 2 || l.hdr))
                    std::memcpy(dst, row.data(), size_t(cols) * l.samples * sizeof(T));
                else
                    putRow(row.data(), l.samples, dst, l.channels, cols);
            }
        }
    }
    if (packed) out *= 1 << (16 - l.bitsPerSample);
    return true;
}

// The orientation imgcodecs applied after the pixels were in: in part for
// the RGBA reader's pictures, which libtiff has already turned upright but
// for a transposition, in full for the others.
void orient(cv::Mat& m, uint16_t orientation, bool full) {
    if (!full) {
        if (orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_LEFTBOT) cv::flip(m, m, -1);
        if (orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_LEFTBOT ||
            orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTBOT)
            cv::transpose(m, m);
        return;
    }
    switch (orientation) {
    case ORIENTATION_TOPRIGHT: cv::flip(m, m, 1); break;
    case ORIENTATION_BOTRIGHT: cv::flip(m, m, -1); break;
    case ORIENTATION_BOTLEFT: cv::flip(m, m, 0); break;
    case ORIENTATION_LEFTTOP: cv::transpose(m, m); break;
    case ORIENTATION_RIGHTTOP: cv::transpose(m, m), cv::flip(m, m, 1); break;
    case ORIENTATION_RIGHTBOT: cv::transpose(m, m), cv::flip(m, m, -1); break;
    case ORIENTATION_LEFTBOT: cv::transpose(m, m), cv::flip(m, m, 0); break;
    default: break;
    }
}

}   // namespace

void decodeTiff(const std::vector<uint8_t>* bytes, const char* path, const SoftluneTiffLimits& limits, cv::Mat* decoded,
                bool* damaged, SoftluneTiffRefusal* refusal, std::vector<std::string>* messages) {
    *refusal = SoftluneTiffRefusal{SoftluneTiffRefusalKind::none, 0, 0};
    TiffHeard heard{messages, 0};
    threadHeard = &heard;
    struct Unhear {
        ~Unhear() { threadHeard = nullptr; }
    } unhear;
    MemoryFile memory{};
    const TiffHandle tif = openTiff(bytes, path, &memory, &heard);
    uint32_t width = 0, height = 0;
    if (!tif || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
        refusal->kind = SoftluneTiffRefusalKind::unreadable;
        return;
    }
    if (outside(width, height, limits)) {
        *refusal = SoftluneTiffRefusal{SoftluneTiffRefusalKind::tooLarge, width, height};
        return;
    }
    uint32_t tileWidth = 0, tileHeight = 0;
    if (TIFFIsTiled(tif.get()) && TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tileWidth) &&
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &tileHeight) && outside(tileWidth, tileHeight, limits)) {
        *refusal = SoftluneTiffRefusal{SoftluneTiffRefusalKind::tileTooLarge, tileWidth, tileHeight};
        return;
    }
    TiffLayout layout;
    *damaged = heard.errors > 0;
    // An empty picture, or a kind imgcodecs refused, decodes to nothing.
    if (width == 0 || height == 0 || !readLayout(tif.get(), &layout) || !readTileSize(tif.get(), &layout)) return;
    if (CV_ELEM_SIZE1(layout.depth) == 1) {
        char why[1024];
        if (!TIFFRGBAImageOK(tif.get(), why)) {
            keepCodecMessage(messages, "libtiff", why);
            return;
        }
    }
    cv::Mat out(layout.height, layout.width, CV_MAKETYPE(layout.depth, layout.channels));
    bool read = false;
    switch (layout.depth) {
    case CV_8U:
    case CV_8S: read = readRgba(tif.get(), layout, out); break;
    case CV_16U:
    case CV_16S: read = readSamples<uint16_t>(tif.get(), layout, out); break;
    case CV_32F: read = readSamples<float>(tif.get(), layout, out); break;
    default: read = readSamples<double>(tif.get(), layout, out); break;
    }
    *damaged = heard.errors > 0;
    if (!read) return;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    orient(out, orientation, CV_ELEM_SIZE1(layout.depth) != 1);
    if (layout.hdr) cv::cvtColor(out, out, cv::COLOR_XYZ2BGR);
    *decoded = out;
}
