// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF's own module (softlune_codecs_tiff): decoded by libtiff through
// imgcodecs, with libtiff's errors and warnings heard for the log and the
// damage. imgcodecs brings over a hundred libraries (GDAL, poppler, HDF5,
// ICU), so it lives apart from the codec module, which opens it for the first
// TIFF alone.
#include "platform/graphics/codecs_formats.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// libtiff reports a strip or tile it cannot decode (zlib's or LZW's check
// failing, data missing) as an error, and imgcodecs keeps the picture all the
// same. A decode's errors and warnings are heard on its own thread. The
// handlers are libtiff's second ones, beside those imgcodecs sets (which
// print nothing).
struct TiffHeard {
    std::vector<std::string>* messages = nullptr;
    int errors = 0;
};
thread_local TiffHeard tiffHeard;

void keepTiffMessage(const char* module, const char* format, va_list args) {
    if (!tiffHeard.messages) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    const std::string line = module ? std::string(module) + ": " + text : std::string(text);
    keepCodecMessage(tiffHeard.messages, "libtiff", line.c_str());
}

void countTiffError(thandle_t, const char* module, const char* format, va_list args) {
    ++tiffHeard.errors;
    keepTiffMessage(module, format, args);
}

void keepTiffWarning(thandle_t, const char* module, const char* format, va_list args) {
    keepTiffMessage(module, format, args);
}

void hearTiff(std::vector<std::string>* messages) {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandlerExt(countTiffError);
        TIFFSetWarningHandlerExt(keepTiffWarning);
    });
    tiffHeard = TiffHeard{messages, 0};
}

}   // namespace

extern "C" {

__attribute__((visibility("default"))) void softlune_codecs_tiff_decode(const std::vector<uint8_t>* bytes,
                                                                        cv::Mat* decoded, bool* damaged,
                                                                        std::vector<std::string>* messages) {
    hearTiff(messages);
    *decoded = cv::imdecode(*bytes, cv::IMREAD_UNCHANGED);
    *damaged = tiffHeard.errors > 0;
    tiffHeard = TiffHeard{};
}

__attribute__((visibility("default"))) void softlune_codecs_tiff_read_file(const char* path, cv::Mat* decoded,
                                                                           bool* damaged,
                                                                           std::vector<std::string>* messages) {
    hearTiff(messages);
    *decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
    *damaged = tiffHeard.errors > 0;
    tiffHeard = TiffHeard{};
}

}   // extern "C"
