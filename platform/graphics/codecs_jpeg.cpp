// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG in the codec module: each file decoded once by libjpeg, its warnings
// heard from that decode, and JPEG files written by libjpeg, as imgcodecs
// decoded and wrote them.
#include "platform/graphics/codecs_formats.h"

#include "platform/graphics/codecs.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

// After <cstdio>: jpeglib.h needs FILE and size_t declared.
#include <jpeglib.h>
// The message codes, JWRN_* among them.
#include <jerror.h>

namespace {

// libjpeg goes on past corrupt data (the rest of a scan grey, or garbage
// until the next restart marker) and says so only in warnings; its error
// manager is ours, so they are heard from the one decode that gives the
// pixels, and none reaches standard error.
struct JpegState {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
    std::vector<std::string>* messages;
    bool corrupt = false;
};

JpegState* stateOf(j_common_ptr cinfo) { return reinterpret_cast<JpegState*>(cinfo->err); }

void keepJpegMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    keepCodecMessage(stateOf(cinfo)->messages, "libjpeg", text);
}

[[noreturn]] void jpegFailed(j_common_ptr cinfo) {
    keepJpegMessage(cinfo);
    std::longjmp(stateOf(cinfo)->failed, 1);
}

void jpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;   // trace messages
    keepJpegMessage(cinfo);
    switch (cinfo->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL: stateOf(cinfo)->corrupt = true; break;
    default: break;
    }
}

// The functions that call into libjpeg hold nothing with a destructor, so
// its jump out skips none; the matrix is made between them.
// imdecode's choices for IMREAD_UNCHANGED: grey stays grey, colour comes
// blue first, CMYK comes as CMYK and is converted below.
bool readJpegHeader(jpeg_decompress_struct* cinfo, JpegState* state, const std::vector<uint8_t>& bytes) {
    if (setjmp(state->failed)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    const bool colour = cinfo->num_components > 1;
    if (cinfo->num_components == 4) {
        cinfo->out_color_space = JCS_CMYK;
    } else {
        cinfo->out_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    }
    jpeg_calc_output_dimensions(cinfo);
    return true;
}

bool overLimits(uint64_t width, uint64_t height, const SoftluneSizeLimits& limits) {
    return width > limits.largestSide || height > limits.largestSide || width * height > limits.largestPixels;
}

// What libjpeg may allocate for this picture: a progressive (or otherwise
// multi-scan) file keeps every component's coefficients, each block 64 of
// them, its rows rounded up to whole sampling units, as libjpeg's coefficient
// buffer does; the rest (tables, a few rows per component for the upsampler
// and the colour conversion) is small beside it. The picture is within the
// limits by then, so this is what they allow; libjpeg refuses to go past it
// rather than ask for more.
long jpegMemoryBound(const jpeg_decompress_struct& cinfo) {
    uint64_t bytes = 32u << 20;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const uint64_t h = std::max(component.h_samp_factor, 1), v = std::max(component.v_samp_factor, 1);
        const uint64_t across = (component.width_in_blocks + h - 1) / h * h;
        const uint64_t down = (component.height_in_blocks + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK) + uint64_t{64} * 8 * across;
    }
    return static_cast<long>(std::min<uint64_t>(bytes, std::numeric_limits<long>::max()));
}

bool startJpegDecompress(jpeg_decompress_struct* cinfo, JpegState* state) {
    if (setjmp(state->failed)) return false;
    jpeg_start_decompress(cinfo);
    return true;
}

// imgcodecs' CMYK to blue-first colour, whose rounding the pictures keep.
void cmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const int k = cmyk[3];
        bgr[2] = static_cast<uint8_t>(k - ((255 - cmyk[0]) * k >> 8));
        bgr[1] = static_cast<uint8_t>(k - ((255 - cmyk[1]) * k >> 8));
        bgr[0] = static_cast<uint8_t>(k - ((255 - cmyk[2]) * k >> 8));
    }
}

bool readJpegRows(jpeg_decompress_struct* cinfo, JpegState* state, uint8_t* out, size_t step) {
    if (setjmp(state->failed)) return false;
    if (cinfo->out_color_space != JCS_CMYK) {
        for (JDIMENSION y = 0; y < cinfo->output_height; ++y) {
            JSAMPROW row = out + y * step;
            if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        }
    } else {
        JSAMPARRAY row =
            (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, cinfo->output_width * 4, 1);
        for (JDIMENSION y = 0; y < cinfo->output_height; ++y) {
            if (jpeg_read_scanlines(cinfo, row, 1) != 1) return false;
            cmykRowToBgr(row[0], out + y * step, cinfo->output_width);
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Zeroed, so that a decompressor whose creation failed is destroyed as none.
struct JpegDecompress {
    jpeg_decompress_struct cinfo{};
    ~JpegDecompress() { jpeg_destroy_decompress(&cinfo); }
};

// imencode's settings: the library's defaults at the quality asked, limited
// to baseline tables. What it writes into is libjpeg's own buffer, freed by
// the caller. Nothing here has a destructor.
bool compressRows(jpeg_compress_struct* cinfo, JpegState* state, const cv::Mat& image, int quality, unsigned char** out,
                  unsigned long* outSize) {
    if (setjmp(state->failed)) return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, out, outSize);
    cinfo->image_width = static_cast<JDIMENSION>(image.cols);
    cinfo->image_height = static_cast<JDIMENSION>(image.rows);
    cinfo->input_components = image.channels() == 1 ? 1 : 3;
    cinfo->in_color_space = image.channels() == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    for (int y = 0; y < image.rows; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(image.ptr<uint8_t>(y));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

struct JpegCompress {
    jpeg_compress_struct cinfo{};
    unsigned char* out = nullptr;
    ~JpegCompress() {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
};

}   // namespace

bool isJpegBytes(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0;
}

void decodeJpeg(const std::vector<uint8_t>& bytes, const SoftluneSizeLimits& limits, cv::Mat* decoded, bool* damaged,
                SoftluneSizeRefusal* refused, std::vector<std::string>* messages) {
    JpegState state;
    state.messages = messages;
    JpegDecompress jpeg;
    jpeg.cinfo.err = jpeg_std_error(&state.manager);
    state.manager.error_exit = jpegFailed;
    state.manager.emit_message = jpegMessage;
    if (!readJpegHeader(&jpeg.cinfo, &state, bytes)) return;
    // The size the decoder read from the frame it decodes, and the size it
    // would make of it, before jpeg_start_decompress allocates anything.
    const jpeg_decompress_struct& cinfo = jpeg.cinfo;
    for (const auto& [width, height] :
         {std::pair{cinfo.image_width, cinfo.image_height}, std::pair{cinfo.output_width, cinfo.output_height}}) {
        if (!overLimits(width, height, limits)) continue;
        *refused = SoftluneSizeRefusal{width, height};
        return;
    }
    jpeg.cinfo.mem->max_memory_to_use = jpegMemoryBound(jpeg.cinfo);
    if (!startJpegDecompress(&jpeg.cinfo, &state)) return;
    cv::Mat out(static_cast<int>(jpeg.cinfo.output_height), static_cast<int>(jpeg.cinfo.output_width),
                jpeg.cinfo.out_color_space == JCS_GRAYSCALE ? CV_8UC1 : CV_8UC3);
    if (!readJpegRows(&jpeg.cinfo, &state, out.data, out.step)) return;
    *decoded = out;
    *damaged = state.corrupt;
}

bool encodeJpeg(const cv::Mat& image, int quality, std::vector<uint8_t>* bytes) {
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) return false;
    std::vector<std::string> messages;
    JpegState state;
    state.messages = &messages;
    JpegCompress jpeg;
    jpeg.cinfo.err = jpeg_std_error(&state.manager);
    state.manager.error_exit = jpegFailed;
    state.manager.emit_message = jpegMessage;
    unsigned long size = 0;
    if (!compressRows(&jpeg.cinfo, &state, image, quality < 0 ? 95 : std::min(quality, 100), &jpeg.out, &size))
        return false;
    bytes->assign(jpeg.out, jpeg.out + size);
    return true;
}
