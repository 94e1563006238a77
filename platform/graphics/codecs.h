// SPDX-License-Identifier: GPL-3.0-or-later
// The image codecs that live in a module of their own: libjpeg for JPEG
// (files read and written), libwebp for WebP, libtiff for TIFF, libheif for
// HEIC (PNG is libpng's, in the graphics layer). Their libraries' mapping,
// relocation and start-up cost a process that never needs them (a plain PNG
// photo, mask and output). The module is opened on the first call that
// needs it, once for the process, from a path fixed when the program was
// built or installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cv {
class Mat;
}

// The module's entry points, resolved by name. They take and give OpenCV's
// and the standard library's types: the module is built with the program and
// shares its libopencv_core and libstdc++, so matrices and exceptions
// (cv::Exception, std::bad_alloc) pass through as they would within one
// library.
struct SoftluneHeif;   // an open HEIF file and its primary image
// The size of one image a HEIF file holds, as its header gives it.
struct SoftluneHeifImage {
    int width, height;
    bool portraitMatte;
};
// A picture a HEIF decode may hand its HEVC decoder: the size the file
// declares for it, and its name in a message ("the photo", "a tile of the
// portrait matte").
struct SoftluneHeifPicture {
    uint64_t width, height;
    const char* what;
};
struct SoftluneHeifLimits {
    uint64_t largestSide, largestPixels;
    const SoftluneHeifPicture* pictures;
    size_t count;
};
// Why the decoder refused a picture: its coded size (its whole picture when
// too large, its conformance window when unequal) against the declared one of
// the picture named.
enum class SoftluneHeifRefusalKind { none, tooLarge, sizeDiffers, unreadable, notHevc };
struct SoftluneHeifRefusal {
    SoftluneHeifRefusalKind kind;
    const char* what;
    uint64_t declaredWidth, declaredHeight, codedWidth, codedHeight;
};
// The limits a decode holds its picture to by the size its own decoder read,
// before allocating for it (JPEG's), and the size it refused (0 x 0: none).
struct SoftluneSizeLimits {
    uint64_t largestSide, largestPixels;
};
struct SoftluneSizeRefusal {
    uint64_t width, height;
};
extern "C" {
// The picture cv::imdecode and cv::imread give with IMREAD_UNCHANGED: a
// JPEG decoded by libjpeg itself, once, with its error manager ours; WebP by
// libwebp (a TIFF goes to decodeTiff below, and gives nothing here). damaged
// is set when the decoder told of damage on the way: libjpeg's warnings of
// corrupt data (the picture then holds what it made of it). messages gets the
// decoder's own words, for the log: none reaches standard error. A JPEG over
// limits is refused from the frame libjpeg reads, before it allocates for it:
// refused then holds its size and decoded stays empty. True.
using SoftluneCodecsDecode = bool (*)(const std::vector<uint8_t>* bytes, cv::Mat* decoded, bool* damaged,
                                      std::vector<std::string>* messages, const SoftluneSizeLimits* limits,
                                      SoftluneSizeRefusal* refused);
// A TIFF decoded by libtiff, called by the module, from the bytes or, where
// path is given, from that file (an open file's /proc entry). The picture is
// the one cv::imdecode gave with IMREAD_UNCHANGED. The size libtiff reads
// from the first directory, and a tiled file's tile size, are held to limits
// before anything is allocated for pixels: refusal then says which, and
// nothing is decoded; it is unreadable when libtiff cannot read the
// directory. damaged is set when libtiff gave an error on the way (a strip or
// tile it could not decode); messages get its errors and warnings.
struct SoftluneTiffLimits {
    uint64_t largestSide, largestPixels;
};
enum class SoftluneTiffRefusalKind { none, unreadable, tooLarge, tileTooLarge };
struct SoftluneTiffRefusal {
    SoftluneTiffRefusalKind kind;
    uint64_t width, height;
};
using SoftluneCodecsDecodeTiff = void (*)(const std::vector<uint8_t>* bytes, const char* path,
                                          const SoftluneTiffLimits* limits, cv::Mat* decoded, bool* damaged,
                                          SoftluneTiffRefusal* refusal, std::vector<std::string>* messages);
// A WebP file cut short or broken, decoded as far as libwebp's incremental
// decoder gets before the end or the error (the rows not reached are grey), in
// the layout imdecode gives a whole one. False when not one row could be
// decoded.
using SoftluneCodecsDecodeDamagedWebp = bool (*)(const std::vector<uint8_t>* bytes, cv::Mat* decoded);
// The JPEG file cv::imencode wrote for a grey or blue-first picture, written
// by libjpeg; a quality below 0 gives the encoder's default settings. False
// for any other ext: PNG files are the graphics layer's (png_file.h).
using SoftluneCodecsEncode = bool (*)(const char* ext, const cv::Mat* image, int jpegQuality,
                                      std::vector<uint8_t>* bytes);
// HEIF bytes in memory (they must outlive the handle) with the primary image
// found. Null when either fails: error then holds libheif's reason when the
// bytes could not be read, and stays empty when only the context or the
// primary image failed.
using SoftluneCodecsHeifOpen = SoftluneHeif* (*)(const uint8_t* bytes, size_t size, std::string* error);
using SoftluneCodecsHeifClose = void (*)(SoftluneHeif* heif);
// Every image decoding the file may touch, primary first, then each of its
// auxiliary images (alpha, depth, the portrait matte), before any is decoded.
using SoftluneCodecsHeifSizes = void (*)(const SoftluneHeif* heif, std::vector<SoftluneHeifImage>* images);
// The primary image decoded as interleaved RGB, or its first portrait
// effects matte decoded grey, handed to sink while libheif holds the plane.
// The module's HEVC decoder holds every picture libheif hands it to limits:
// no side over largestSide, no more than largestPixels, and its size one the
// file declares for one of pictures (what names it in a refusal; the decode's
// own first). False, without a call to sink, when there is no such image, it
// fails, the decoder refused a picture (refusal then says why), or libheif
// lists decoding warnings for it. messages gets libheif's warnings and
// libde265's, for the log.
using SoftluneCodecsPlaneSink = void (*)(void* context, const uint8_t* plane, int stride, int width, int height);
using SoftluneCodecsHeifDecode = bool (*)(SoftluneHeif* heif, bool portraitMatte, const SoftluneHeifLimits* limits,
                                          SoftluneCodecsPlaneSink sink, void* context, SoftluneHeifRefusal* refusal,
                                          std::vector<std::string>* messages);
}

struct CodecEntryPoints {
    SoftluneCodecsDecode decode;
    SoftluneCodecsDecodeTiff decodeTiff;
    SoftluneCodecsDecodeDamagedWebp decodeDamagedWebp;
    SoftluneCodecsEncode encode;
    SoftluneCodecsHeifOpen heifOpen;
    SoftluneCodecsHeifClose heifClose;
    SoftluneCodecsHeifSizes heifSizes;
    SoftluneCodecsHeifDecode heifDecode;
};

// The module's entry points, the module opened on the first call (thread
// safe). Null when it cannot be opened or lacks one of them; that is logged
// once, with the module's path and the loader's reason, and every call after
// gives null again.
const CodecEntryPoints* codecModule();

// Why the last codecModule call gave null: the module could not be mapped
// for want of memory (the next call tries again), or it is missing or broken.
enum class CodecModuleFailure { none, memory, unusable };
CodecModuleFailure codecModuleFailure();

// Where codecModule looks: the build tree's module for a program in the build
// tree, else <the program's folder>/../lib/softlune/ as installed.
std::string codecModulePath();

// The next codecModule call opens the module at path instead (empty: where it
// belongs); a module opened before stays mapped. Only the test support sets
// one (platform/testing/codec_module_path.h).
void overrideCodecModulePath(const std::string& path);
