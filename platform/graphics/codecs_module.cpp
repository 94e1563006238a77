// SPDX-License-Identifier: GPL-3.0-or-later
// The codec module (softlune_codecs): OpenCV's imgcodecs behind the entry
// points codecs.h names (libheif's are in codecs_heic.cpp). It links no layer
// of ours, so it holds no second copy of their state; what it decodes goes
// back as matrices and planes for the graphics layer to make images of.
#include "platform/graphics/codecs.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>

// After <cstdio>: jpeglib.h needs FILE and size_t declared.
#include <jpeglib.h>
// The message codes, JWRN_* among them.
#include <jerror.h>

namespace {

// libjpeg goes on past corrupt data (the rest of a scan grey, or garbage until
// the next restart marker) and says so only in warnings, which imgcodecs
// drops. A second pass before imgcodecs' decode hears them: every coefficient
// is read again, but the picture comes out at an eighth of its size, in grey
// where it can,
// so the pass holds little memory beside the decode (a progressive file's
// coefficients, as the decode itself does).
struct JpegCheck {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
    bool corrupt = false;
};

void jpegFailed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegCheck*>(cinfo->err)->failed, 1); }

void jpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;   // trace messages
    switch (cinfo->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL: reinterpret_cast<JpegCheck*>(cinfo->err)->corrupt = true; break;
    default: break;
    }
}

// Whether libjpeg finds the file's data corrupt, or cannot read it at all.
// Nothing here has a destructor (the row comes from libjpeg's own pool), so
// the jump out of libjpeg skips none.
bool jpegCorrupt(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct cinfo;
    JpegCheck check;
    cinfo.err = jpeg_std_error(&check.manager);
    check.manager.error_exit = jpegFailed;
    check.manager.emit_message = jpegMessage;
    jpeg_create_decompress(&cinfo);
    if (setjmp(check.failed)) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    // Grey where libjpeg makes it from the file's colours; CMYK keeps its own.
    if (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_GRAYSCALE)
        cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return check.corrupt;
}

bool isJpeg(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0;
}

// libtiff reports a strip or tile it cannot decode (zlib's or LZW's check
// failing, data missing) as an error, and imgcodecs keeps the picture all the
// same. The errors of a decode are counted on its own thread. The handler is
// libtiff's second one, beside the one imgcodecs sets for its log.
thread_local int tiffErrors = 0;

void countTiffError(thandle_t, const char*, const char*, va_list) { ++tiffErrors; }

void hearTiffErrors() {
    static std::once_flag once;
    std::call_once(once, [] { TIFFSetErrorHandlerExt(countTiffError); });
    tiffErrors = 0;
}

struct WebPIncremental {
    WebPIDecoder* decoder = nullptr;
    ~WebPIncremental() {
        if (decoder) WebPIDelete(decoder);
    }
};

}   // namespace

extern "C" {

__attribute__((visibility("default"))) void softlune_codecs_decode(const std::vector<uint8_t>* bytes, cv::Mat* decoded,
                                                                   bool* damaged) {
    const bool corrupt = isJpeg(*bytes) && jpegCorrupt(*bytes);
    hearTiffErrors();
    *decoded = cv::imdecode(*bytes, cv::IMREAD_UNCHANGED);
    *damaged = tiffErrors > 0 || corrupt;
}

__attribute__((visibility("default"))) bool softlune_codecs_encode(const char* ext, const cv::Mat* image,
                                                                   int jpegQuality, std::vector<uint8_t>* bytes) {
    std::vector<int> params;
    if (jpegQuality >= 0) params = {cv::IMWRITE_JPEG_QUALITY, jpegQuality};
    return cv::imencode(ext, *image, *bytes, params);
}

__attribute__((visibility("default"))) void softlune_codecs_read_file(const char* path, cv::Mat* decoded,
                                                                      bool* damaged) {
    hearTiffErrors();
    *decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
    *damaged = tiffErrors > 0;
}

// libwebp's one-shot decoder, which imdecode uses, gives nothing for a file
// cut short or broken; the incremental one keeps the rows it got to before
// the end or the error. The layout is imdecode's: blue first, with alpha when
// the file has it.
__attribute__((visibility("default"))) bool softlune_codecs_decode_damaged_webp(const std::vector<uint8_t>* bytes,
                                                                                cv::Mat* decoded) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes->data(), bytes->size(), &features) != VP8_STATUS_OK || features.has_animation ||
        features.width <= 0 || features.height <= 0)
        return false;
    const int channels = features.has_alpha ? 4 : 3;
    cv::Mat out(features.height, features.width, CV_8UC(channels));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return false;
    config.output.colorspace = channels == 4 ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.data;
    config.output.u.RGBA.stride = static_cast<int>(out.step);
    config.output.u.RGBA.size = out.step * static_cast<size_t>(out.rows);
    WebPIncremental incremental;
    incremental.decoder = WebPIDecode(nullptr, 0, &config);
    if (!incremental.decoder) return false;
    // The bytes go in a piece at a time: the lossless decoder, given a broken
    // file whole, gives back no row at its error, while the rows it emitted
    // for the pieces before stand.
    constexpr size_t kPiece = 16 << 10;
    int rows = 0;
    for (size_t given = 0; given < bytes->size();) {
        given = std::min(bytes->size(), given + kPiece);
        const VP8StatusCode status = WebPIUpdate(incremental.decoder, bytes->data(), given);
        int reached = 0;
        if (WebPIDecGetRGB(incremental.decoder, &reached, nullptr, nullptr, nullptr)) rows = std::max(rows, reached);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) break;
    }
    if (rows <= 0) return false;
    rows = std::min(rows, out.rows);
    // Below the rows decoded the picture is grey, as in a JPEG cut short.
    out.rowRange(rows, out.rows).setTo(cv::Scalar(128, 128, 128, 255));
    *decoded = out;
    return true;
}

}   // extern "C"
