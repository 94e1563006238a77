// SPDX-License-Identifier: GPL-3.0-or-later
// The codec module (softlune_codecs): libjpeg, OpenCV's imgcodecs and libheif behind
// the entry points codecs.h names. It links no layer of ours, so it holds no
// second copy of their state; what it decodes goes back as matrices and planes
// for the graphics layer to make images of.
#include "platform/graphics/codecs.h"

#include <libheif/heif.h>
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

struct SoftluneHeif {
    heif_context* ctx = nullptr;
    heif_image_handle* primary = nullptr;
    ~SoftluneHeif() {
        if (primary) heif_image_handle_release(primary);
        if (ctx) heif_context_free(ctx);
    }
};

namespace {

constexpr const char* kPortraitMatteType = "urn:com:apple:photo:2018:aux:portraiteffectsmatte";

// Released on every way out, the sink's exceptions included.
struct HeifImage {
    heif_image* image = nullptr;
    ~HeifImage() {
        if (image) heif_image_release(image);
    }
};
struct HeifHandle {
    heif_image_handle* handle = nullptr;
    ~HeifHandle() {
        if (handle) heif_image_handle_release(handle);
    }
};

bool decodePlane(heif_image_handle* handle, bool grey, SoftluneCodecsPlaneSink sink, void* context) {
    HeifImage img;
    heif_error err =
        grey ? heif_decode_image(handle, &img.image, heif_colorspace_monochrome, heif_chroma_monochrome, nullptr)
             : heif_decode_image(handle, &img.image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (err.code != heif_error_Ok || !img.image) return false;
    // libheif decodes what it can and lists what it found wrong on the way.
    if (heif_image_get_decoding_warnings(img.image, 0, nullptr, 0) > 0) return false;
    heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(img.image, channel, &stride);
    int w = heif_image_get_width(img.image, channel), h = heif_image_get_height(img.image, channel);
    if (!plane || w <= 0 || h <= 0) return false;
    sink(context, plane, stride, w, h);
    return true;
}

// The portrait-matte type of an auxiliary image handle.
bool isPortraitMatte(heif_image_handle* aux) {
    const char* type = nullptr;
    bool matte = false;
    if (heif_image_handle_get_auxiliary_type(aux, &type).code == heif_error_Ok && type) {
        matte = std::strcmp(type, kPortraitMatteType) == 0;
        heif_image_handle_free_auxiliary_types(aux, &type);
    }
    return matte;
}

// The first auxiliary image of the portrait-matte type, decoded grey.
bool decodePortraitMatte(heif_image_handle* primary, SoftluneCodecsPlaneSink sink, void* context) {
    int count = heif_image_handle_get_number_of_auxiliary_images(primary, 0);
    if (count <= 0) return false;
    std::vector<heif_item_id> ids(count);
    heif_image_handle_get_list_of_auxiliary_image_IDs(primary, 0, ids.data(), count);
    for (heif_item_id id : ids) {
        HeifHandle aux;
        if (heif_image_handle_get_auxiliary_image_handle(primary, id, &aux.handle).code != heif_error_Ok) continue;
        // A matte that fails to decode leaves the search going, as a later one may.
        if (isPortraitMatte(aux.handle) && decodePlane(aux.handle, true, sink, context)) return true;
    }
    return false;
}

// A decode's messages: the first few in words, for the log (a broken file
// can warn once per block), the rest only counted.
constexpr size_t kMessagesKept = 8;

void keepMessage(std::vector<std::string>* messages, const char* library, const char* text) {
    if (messages->size() > kMessagesKept) return;
    // No exception may cross the library's frames: a message that cannot be kept is lost.
    try {
        messages->push_back(messages->size() == kMessagesKept ? std::string(library) + ": more messages follow"
                                                              : std::string(library) + ": " + text);
    } catch (const std::bad_alloc&) {}
}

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
    keepMessage(stateOf(cinfo)->messages, "libjpeg", text);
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

// The picture imdecode gave a JPEG (the bytes padded past their end by the
// caller, as its reader needs), or empty where libjpeg fails.
void decodeJpeg(const std::vector<uint8_t>& bytes, cv::Mat* decoded, bool* damaged,
                std::vector<std::string>* messages) {
    JpegState state;
    state.messages = messages;
    JpegDecompress jpeg;
    jpeg.cinfo.err = jpeg_std_error(&state.manager);
    state.manager.error_exit = jpegFailed;
    state.manager.emit_message = jpegMessage;
    if (!readJpegHeader(&jpeg.cinfo, &state, bytes)) return;
    cv::Mat out(static_cast<int>(jpeg.cinfo.output_height), static_cast<int>(jpeg.cinfo.output_width),
                jpeg.cinfo.out_color_space == JCS_GRAYSCALE ? CV_8UC1 : CV_8UC3);
    if (!readJpegRows(&jpeg.cinfo, &state, out.data, out.step)) return;
    *decoded = out;
    *damaged = state.corrupt;
}

bool isJpeg(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0;
}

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
    keepMessage(tiffHeard.messages, "libtiff", line.c_str());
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

struct WebPIncremental {
    WebPIDecoder* decoder = nullptr;
    ~WebPIncremental() {
        if (decoder) WebPIDelete(decoder);
    }
};

}   // namespace

extern "C" {

__attribute__((visibility("default"))) void softlune_codecs_decode(const std::vector<uint8_t>* bytes, cv::Mat* decoded,
                                                                   bool* damaged, std::vector<std::string>* messages) {
    if (isJpeg(*bytes)) return decodeJpeg(*bytes, decoded, damaged, messages);
    hearTiff(messages);
    *decoded = cv::imdecode(*bytes, cv::IMREAD_UNCHANGED);
    *damaged = tiffHeard.errors > 0;
    tiffHeard = TiffHeard{};
}

__attribute__((visibility("default"))) bool softlune_codecs_encode(const char* ext, const cv::Mat* image,
                                                                   int jpegQuality, std::vector<uint8_t>* bytes) {
    std::vector<int> params;
    if (jpegQuality >= 0) params = {cv::IMWRITE_JPEG_QUALITY, jpegQuality};
    return cv::imencode(ext, *image, *bytes, params);
}

__attribute__((visibility("default"))) void softlune_codecs_read_file(const char* path, cv::Mat* decoded, bool* damaged,
                                                                      std::vector<std::string>* messages) {
    hearTiff(messages);
    *decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
    *damaged = tiffHeard.errors > 0;
    tiffHeard = TiffHeard{};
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

__attribute__((visibility("default"))) SoftluneHeif* softlune_codecs_heif_open(const uint8_t* bytes, size_t size,
                                                                               std::string* error) {
    auto heif = std::make_unique<SoftluneHeif>();
    heif->ctx = heif_context_alloc();
    if (!heif->ctx) return nullptr;
    heif_error err = heif_context_read_from_memory_without_copy(heif->ctx, bytes, size, nullptr);
    if (err.code != heif_error_Ok) {
        *error = err.message ? err.message : "";
        return nullptr;
    }
    if (heif_context_get_primary_image_handle(heif->ctx, &heif->primary).code != heif_error_Ok) return nullptr;
    return heif.release();
}

__attribute__((visibility("default"))) void softlune_codecs_heif_close(SoftluneHeif* heif) { delete heif; }

__attribute__((visibility("default"))) void softlune_codecs_heif_sizes(const SoftluneHeif* heif,
                                                                       std::vector<SoftluneHeifImage>* images) {
    images->push_back(SoftluneHeifImage{heif_image_handle_get_width(heif->primary),
                                        heif_image_handle_get_height(heif->primary), false});
    // Decoding the primary decodes its alpha image too; the matte is decoded
    // on its own.
    const int count = heif_image_handle_get_number_of_auxiliary_images(heif->primary, 0);
    if (count <= 0) return;
    std::vector<heif_item_id> ids(count);
    heif_image_handle_get_list_of_auxiliary_image_IDs(heif->primary, 0, ids.data(), count);
    for (heif_item_id id : ids) {
        HeifHandle aux;
        if (heif_image_handle_get_auxiliary_image_handle(heif->primary, id, &aux.handle).code != heif_error_Ok)
            continue;
        images->push_back(SoftluneHeifImage{heif_image_handle_get_width(aux.handle),
                                            heif_image_handle_get_height(aux.handle), isPortraitMatte(aux.handle)});
    }
}

__attribute__((visibility("default"))) bool softlune_codecs_heif_decode(SoftluneHeif* heif, bool portraitMatte,
                                                                        SoftluneCodecsPlaneSink sink, void* context) {
    // libheif applies the file's rotation and mirroring, so the picture comes upright.
    return portraitMatte ? decodePortraitMatte(heif->primary, sink, context)
                         : decodePlane(heif->primary, false, sink, context);
}

}   // extern "C"
