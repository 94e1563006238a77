// SPDX-License-Identifier: GPL-3.0-or-later
// The codec module (softlune_codecs): the entry points codecs.h names, each
// format's decode in a room of its own (codecs_formats.h; libheif's in
// codecs_heic.cpp). It links no layer of ours, so it holds no second copy of
// their state; what it decodes goes back as matrices and planes for the
// graphics layer to make images of.
#include "platform/graphics/codecs.h"
#include "platform/graphics/codecs_formats.h"

#include <opencv2/core.hpp>

#include <cstring>
#include <string>
#include <vector>

extern "C" {

// Each format to its own room; PNG never comes here (the graphics layer reads it).
__attribute__((visibility("default"))) bool softlune_codecs_decode(const std::vector<uint8_t>* bytes, cv::Mat* decoded,
                                                                   bool* damaged, std::vector<std::string>* messages,
                                                                   const SoftluneSizeLimits* limits,
                                                                   SoftluneSizeRefusal* refused) {
    *damaged = false;
    *refused = SoftluneSizeRefusal{0, 0};
    if (isJpegBytes(*bytes))
        decodeJpeg(*bytes, *limits, decoded, damaged, refused, messages);
    else if (isWebpBytes(*bytes))
        decodeWebp(*bytes, decoded);
    return true;
}

// JPEG files only: PNG files are written by the graphics layer's libpng.
__attribute__((visibility("default"))) bool softlune_codecs_encode(const char* ext, const cv::Mat* image,
                                                                   int jpegQuality, std::vector<uint8_t>* bytes) {
    return std::strcmp(ext, ".jpg") == 0 && encodeJpeg(*image, jpegQuality, bytes);
}

__attribute__((visibility("default"))) void softlune_codecs_decode_tiff(
    const std::vector<uint8_t>* bytes, const char* path, const SoftluneTiffLimits* limits, cv::Mat* decoded,
    bool* damaged, SoftluneTiffRefusal* refusal, std::vector<std::string>* messages) {
    *damaged = false;
    decodeTiff(bytes, path, *limits, decoded, damaged, refusal, messages);
}

__attribute__((visibility("default"))) bool softlune_codecs_decode_damaged_webp(const std::vector<uint8_t>* bytes,
                                                                                cv::Mat* decoded) {
    return decodeDamagedWebp(*bytes, decoded);
}

}   // extern "C"
