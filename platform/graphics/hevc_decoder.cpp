// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/hevc_decoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

// Each HevcGuardScope builds its turn_ from this mutex, and currentGuard holds one guard at a time
// for the plugin callbacks to read.
std::mutex decodeTurn;
// Set by HevcGuardScope and read by the callbacks, which libheif calls with no argument of ours;
// release and acquire make the guard's fields, written before the store, visible to a callback on
// a tile thread.
std::atomic<HevcDecodeGuard*> currentGuard{nullptr};

// Above the built-in decoders' 100.
constexpr int kPriority = 1000;
constexpr int kSpsType = 33;
// VCL NAL unit types run from 0 to 31.
constexpr int kFirstNonVcl = 32;

const char kEmpty[] = "";
const char kRefused[] = "the picture is refused before decoding";

heif_error ok() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }
heif_error refused() { return {heif_error_Decoder_plugin_error, heif_suberror_Security_limit_exceeded, kRefused}; }

// Exp-Golomb and fixed-width fields of an RBSP.
struct BitReader {
    // The RBSP, with its emulation prevention bytes already taken out.
    std::vector<uint8_t> bytes;
    size_t bit = 0;
    bool ok = true;
    // Reads most significant bit first; a read past the end clears ok and returns 0.
    uint64_t u(int n) {
        uint64_t v = 0;
        for (int k = 0; k < n; ++k) {
            if (bit >= bytes.size() * 8) {
                ok = false;
                return 0;
            }
            v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
            ++bit;
        }
        return v;
    }
    // Counts leading zeros, then reads that many bits: for the bits 00101 there are 2 zeros and a
    // suffix of 01, so the value is 3 + 1 = 4. More than 32 zeros fails instead of overflowing the
    // shift.
    uint64_t ue() {
        int zeros = 0;
        while (ok && u(1) == 0)
            if (++zeros > 32) ok = false;
        return ok ? (uint64_t{1} << zeros) - 1 + u(zeros) : 0;
    }
};

struct SpsSize {
    uint64_t width, height;                 // what libde265 allocates for
    uint64_t croppedWidth, croppedHeight;   // the picture it gives
};

// pic_width/height_in_luma_samples and the conformance window of a sequence
// parameter set NAL unit (its two-byte header included).
std::optional<SpsSize> spsSize(const uint8_t* nal, size_t n) {
    BitReader r;
    // Only the fields up to the window are read: a few dozen bytes at most.
    const size_t most = std::min<size_t>(n, 2 + 256);
    int zeros = 0;
    for (size_t k = 2; k < most; ++k) {   // emulation prevention bytes out
        // After two zero bytes, a 03 is an emulation prevention byte and is dropped, so 00 00 03
        // 01 becomes 00 00 01; the zero count then restarts.
        if (zeros >= 2 && nal[k] == 3) {
            zeros = 0;
            continue;
        }
        r.bytes.push_back(nal[k]);
        zeros = nal[k] == 0 ? zeros + 1 : 0;
    }
    r.u(4);   // sps_video_parameter_set_id
    // The sub-layer loops below run once for each sub-layer beyond the first.
    const int subLayers = static_cast<int>(r.u(3));
    r.u(1);
    r.u(88 + 8);   // general profile, tier and level
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < subLayers; ++i) profile[i] = r.u(1), level[i] = r.u(1);
    if (subLayers > 0)
        for (int i = subLayers; i < 8; ++i) r.u(2);
    for (int i = 0; i < subLayers; ++i) {
        if (profile[i]) r.u(88);
        if (level[i]) r.u(8);
    }
    r.ue();   // sps_seq_parameter_set_id
    // separate_colour_plane_flag is present only for chroma format 3.
    const uint64_t chroma = r.ue();
    bool separate = false;
    if (chroma == 3) separate = r.u(1);
    const uint64_t width = r.ue(), height = r.ue();
    uint64_t left = 0, right = 0, top = 0, bottom = 0;
    // The conformance window flag, then the left, right, top and bottom offsets.
    if (r.u(1)) left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
    // Any read past the scanned bytes, or a chroma format above 3, makes the SPS unreadable.
    if (!r.ok || chroma > 3) return std::nullopt;
    // SubWidthC and SubHeightC: the window is counted in chroma samples.
    const uint64_t subWidth = (chroma == 1 || chroma == 2) && !separate ? 2 : 1, subHeight = chroma == 1 ? 2 : 1;
    const uint64_t cropX = subWidth * (left + right), cropY = subHeight * (top + bottom);
    // A window that would leave no sample, or would wrap the unsigned subtraction, is rejected.
    if (cropX >= width || cropY >= height) return std::nullopt;
    return SpsSize{width, height, width - cropX, height - cropY};
}

// The refusal of a picture coded as sps says, or none.
SoftluneHeifRefusal judge(const HevcDecodeGuard& guard, const std::optional<SpsSize>& sps) {
    const SoftluneHeifLimits& limits = *guard.limits;
    // The picture this call most likely is, to name it: libheif decodes a
    // decode's own pictures first, in the file's order.
    const SoftluneHeifPicture* named = nullptr;
    // pictures counts this guard's SPS pushes so far; past the end of the list, the last entry is
    // named.
    if (limits.count > 0) named = &limits.pictures[std::min<size_t>(guard.pictures, limits.count - 1)];
    SoftluneHeifRefusal r{SoftluneHeifRefusalKind::none, named ? named->what : "the photo", 0, 0, 0, 0};
    if (named) r.declaredWidth = named->width, r.declaredHeight = named->height;
    if (!sps) {
        r.kind = SoftluneHeifRefusalKind::unreadable;
        return r;
    }
    r.codedWidth = sps->width, r.codedHeight = sps->height;
    // The limits are held against the uncropped size, since that is what libde265 allocates.
    if (sps->width > limits.largestSide || sps->height > limits.largestSide ||
        sps->width * sps->height > limits.largestPixels) {
        r.kind = SoftluneHeifRefusalKind::tooLarge;
        return r;
    }
    // A cropped size that matches any listed picture passes, not only the named one, because the
    // name is only a guess made by order.
    for (size_t k = 0; k < limits.count; ++k)
        if (limits.pictures[k].width == sps->croppedWidth && limits.pictures[k].height == sps->croppedHeight) return {};
    r.kind = SoftluneHeifRefusalKind::sizeDiffers;
    // A mismatch reports the cropped size, since that is the size that was compared.
    r.codedWidth = sps->croppedWidth, r.codedHeight = sps->croppedHeight;
    return r;
}

// One per libheif decoder instance, reached through the void* that libheif passes back; refused
// sticks, so hevcDecode fails without running libde265.
struct Decoder {
    de265_decoder_context* ctx = nullptr;
    bool strict = false;
    bool refused = false;
};

const char* hevcName() { return "Softlune HEVC decoder (libde265, sizes held to the limits)"; }
void hevcInit() { de265_init(); }
void hevcDeinit() { de265_free(); }
// Zero declines every other format.
int hevcSupports(heif_compression_format format) { return format == heif_compression_HEVC ? kPriority : 0; }

// The decoder goes out through out and comes back to hevcFree.
heif_error hevcNew(void** out) {
    auto* decoder = new Decoder;
    decoder->ctx = de265_new_decoder();
    // One worker, as libheif's own plugin starts, for the same pictures.
    de265_start_worker_threads(decoder->ctx, 1);
    *out = decoder;
    return ok();
}

void hevcFree(void* raw) {
    auto* decoder = static_cast<Decoder*>(raw);
    de265_free_decoder(decoder->ctx);
    delete decoder;
}

// Set by libheif; nclxField reads it to choose between a warning and an error.
void hevcStrict(void* raw, int flag) { static_cast<Decoder*>(raw)->strict = flag != 0; }

// libheif hands the configuration's NAL units, then the item's, each after a
// four-byte length. Every sequence parameter set is judged before any unit
// reaches libde265, which only queues them here; only the first picture's
// slices go on, so one item holds one picture's memory.
heif_error hevcPush(void* raw, const void* data, size_t size) {
    auto* decoder = static_cast<Decoder*>(raw);
    HevcDecodeGuard* guard = currentGuard.load(std::memory_order_acquire);
    // A decode outside our entry points has no limits to be held to.
    if (!guard || !guard->limits) {
        decoder->refused = true;
        return refused();
    }
    // The guard's mutex covers refusal and pictures, which pushes from libheif's tile threads
    // share; it is released before units go to libde265, which this decoder alone uses.
    std::unique_lock<std::mutex> lock(guard->mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    struct Unit {
        size_t at, length;
    };
    std::vector<Unit> units;
    bool pictureSeen = false, laterPicture = false;
    for (size_t at = 0; at < size;) {
        // Nothing goes to libde265 until the whole buffer has parsed, so a length running past the
        // buffer ends the push with nothing queued.
        if (size - at < 4) return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, kEmpty};
        const size_t length =
            (size_t{bytes[at]} << 24) | (size_t{bytes[at + 1]} << 16) | (size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        at += 4;
        if (length > size - at) return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, kEmpty};
        const uint8_t* nal = bytes + at;
        // The six-bit type follows the forbidden bit; a unit under two bytes gets -1, which is
        // neither an SPS nor a VCL unit, so it is passed on unjudged.
        const int type = length >= 2 ? (nal[0] >> 1) & 0x3F : -1;
        if (type == kSpsType) {
            const SoftluneHeifRefusal r = judge(*guard, spsSize(nal, length));
            if (r.kind != SoftluneHeifRefusalKind::none) {
                // Only the first refusal is kept on the guard; pictures still advances, so the
                // next push is named after the next picture.
                if (guard->refusal.kind == SoftluneHeifRefusalKind::none) guard->refusal = r;
                decoder->refused = true;
                ++guard->pictures;
                return refused();
            }
        }
        // first_slice_segment_in_pic_flag opens a picture.
        const bool vcl = type >= 0 && type < kFirstNonVcl;
        if (vcl && length >= 3 && (nal[2] & 0x80)) {
            // pictureSeen never resets, so once a second first slice appears laterPicture stays
            // true: for slices A1 A2 B1 B2, only A1 and A2 are queued, while non-VCL units still
            // go on.
            laterPicture = pictureSeen;
            pictureSeen = true;
        }
        if (!(vcl && laterPicture)) units.push_back(Unit{at, length});
        at += length;
    }
    ++guard->pictures;
    lock.unlock();
    // Each unit is queued with pts 0 and no user data; decoding waits for hevcDecode.
    for (const Unit& u : units) de265_push_NAL(decoder->ctx, bytes + u.at, static_cast<int>(u.length), 0, nullptr);
    return ok();
}

// As libheif's own plugin makes its image, so the pixels after libheif's
// colour conversion are the same.
heif_error toHeifImage(const de265_image* picture, heif_image** out) {
    const bool mono = de265_get_chroma_format(picture) == de265_chroma_mono;
    // The image takes the luma size; each plane is then added with its own size.
    heif_error err = heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                                       mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                       static_cast<heif_chroma>(de265_get_chroma_format(picture)), out);
    if (err.code) return err;
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int bpp = de265_get_bits_per_pixel(picture, 0);
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        // Every plane is held to the luma bit depth; a mismatch fails the conversion.
        if (de265_get_bits_per_pixel(picture, c) != bpp) {
            // Each failure path releases the half-built image and clears out, so the caller is
            // never left with a partial image.
            heif_image_release(*out);
            *out = nullptr;
            return {heif_error_Unsupported_feature, heif_suberror_Unsupported_color_conversion,
                    "Channels with different number of bits per pixel are not supported"};
        }
        int stride = 0;
        const uint8_t* plane = de265_get_image_plane(picture, c, &stride);
        const int w = de265_get_image_width(picture, c), h = de265_get_image_height(picture, c);
        if (w <= 0 || h <= 0) {
            heif_image_release(*out);
            *out = nullptr;
            return {heif_error_Decoder_plugin_error, heif_suberror_Invalid_image_size, kEmpty};
        }
        err = heif_image_add_plane(*out, channels[c], w, h, bpp);
        if (err.code) {
            heif_image_release(*out);
            *out = nullptr;
            return err;
        }
        int outStride = 0;
        uint8_t* dst = heif_image_get_plane(*out, channels[c], &outStride);
        // Bytes per sample round the bit depth up: 10 bits take 2 bytes, so a row of 100 samples
        // copies 200 bytes. Rows are copied one at a time because the two strides may differ.
        const size_t rowBytes = static_cast<size_t>(w) * ((bpp + 7) / 8);
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + static_cast<size_t>(y) * outStride, plane + static_cast<size_t>(y) * stride, rowBytes);
    }
    return ok();
}

// libheif's "warn or fail": a profile field it cannot take is a warning on
// the image, or with strict decoding an error.
bool nclxField(bool strict, heif_image* image, heif_error e) {
    if (e.code == heif_error_Ok) return true;
    // In strict mode the first failure stops the && chain in hevcDecode, so the later fields are
    // not set.
    if (strict) return false;
    heif_image_add_decoding_warning(image, e);
    return true;
}

void collectWarnings(de265_decoder_context* ctx) {
    HevcDecodeGuard* guard = currentGuard.load(std::memory_order_acquire);
    // Every pending warning is drained, even with no guard or message list to receive it.
    for (de265_error w = de265_get_warning(ctx); w != DE265_OK; w = de265_get_warning(ctx)) {
        if (!guard || !guard->messages) continue;
        std::lock_guard<std::mutex> lock(guard->mutex);
        guard->messages->push_back(std::string("libde265: ") + de265_get_error_text(w));
    }
}

heif_error hevcDecode(void* raw, heif_image** out) {
    auto* decoder = static_cast<Decoder*>(raw);
    *out = nullptr;
    // After a refused push, the refusal is returned again without decoding.
    if (decoder->refused) return refused();
    // Marks the end of the input, so libde265 decodes what is queued instead of waiting for more.
    de265_flush_data(decoder->ctx);
    heif_error err = ok();
    int more = 0;
    // Runs until libde265 reports no more work, and continue still tests more; each picture
    // replaces any earlier one held in out.
    do {
        more = 0;
        if (de265_decode(decoder->ctx, &more) != DE265_OK) break;
        const de265_image* picture = de265_get_next_picture(decoder->ctx);
        if (!picture) continue;
        if (*out) heif_image_release(*out);
        *out = nullptr;
        err = toHeifImage(picture, out);
        if (err.code != heif_error_Ok) {
            collectWarnings(decoder->ctx);
            return err;
        }
        // The stream's colour description becomes the image's nclx profile, field by field.
        heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
        const bool taken =
            nclxField(decoder->strict, *out,
                      heif_nclx_color_profile_set_color_primaries(
                          nclx, static_cast<uint16_t>(de265_get_image_colour_primaries(picture)))) &&
            nclxField(decoder->strict, *out,
                      heif_nclx_color_profile_set_transfer_characteristics(
                          nclx, static_cast<uint16_t>(de265_get_image_transfer_characteristics(picture)))) &&
            nclxField(decoder->strict, *out,
                      heif_nclx_color_profile_set_matrix_coefficients(
                          nclx, static_cast<uint16_t>(de265_get_image_matrix_coefficients(picture))));
        if (!taken) {
            heif_nclx_color_profile_free(nclx);
            heif_image_release(*out);
            *out = nullptr;
            return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "invalid colour profile"};
        }
        nclx->full_range_flag = static_cast<uint8_t>(de265_get_image_full_range_flag(picture) != 0);
        heif_image_set_nclx_color_profile(*out, nclx);
        heif_nclx_color_profile_free(nclx);
        // libde265's picture is released only after its planes have been copied.
        de265_release_next_picture(decoder->ctx);
    } while (more);
    collectWarnings(decoder->ctx);
    return err;
}

// libheif creates, feeds, decodes and frees each decoder through this table's callbacks.
const heif_decoder_plugin kHevc{3,        hevcName, hevcInit,   hevcDeinit, hevcSupports,   hevcNew,
                                hevcFree, hevcPush, hevcDecode, hevcStrict, "softlune-hevc"};

// An AV1 picture's size would have to be read from its own sequence header;
// no photo of ours comes in AV1, so none is decoded.
const char* av1Name() { return "Softlune AV1 refusal"; }
// The same priority claims every AV1 item, so none of them reaches the built-in decoders.
int av1Supports(heif_compression_format format) { return format == heif_compression_AV1 ? kPriority : 0; }
// A null decoder, which the other AV1 callbacks never use.
heif_error av1New(void** out) {
    *out = nullptr;
    return ok();
}
void av1Free(void*) {}
heif_error av1Push(void*, const void*, size_t) {
    HevcDecodeGuard* guard = currentGuard.load(std::memory_order_acquire);
    if (!guard) return refused();
    std::lock_guard<std::mutex> lock(guard->mutex);
    // Only the first refusal is kept, and it names the first listed picture.
    if (guard->refusal.kind == SoftluneHeifRefusalKind::none) {
        const SoftluneHeifLimits* limits = guard->limits;
        guard->refusal = SoftluneHeifRefusal{SoftluneHeifRefusalKind::notHevc,
                                             limits && limits->count > 0 ? limits->pictures[0].what : "the photo",
                                             0,
                                             0,
                                             0,
                                             0};
    }
    return refused();
}
heif_error av1Decode(void*, heif_image** out) {
    *out = nullptr;
    return refused();
}
void av1Strict(void*, int) {}

// Null init and deinit: there is nothing to set up.
const heif_decoder_plugin kAv1{3,       av1Name, nullptr,   nullptr,   av1Supports,           av1New,
                               av1Free, av1Push, av1Decode, av1Strict, "softlune-av1-refusal"};

}   // namespace

void registerHevcDecoder() {
    static std::once_flag once;
    // Later calls register nothing more.
    std::call_once(once, [] {
        heif_register_decoder_plugin(&kHevc);
        heif_register_decoder_plugin(&kAv1);
    });
}

// turn_ is built from decodeTurn before the guard is published; since members are destroyed after
// the destructor body, currentGuard is cleared before turn_ goes.
HevcGuardScope::HevcGuardScope(HevcDecodeGuard* guard) : turn_(decodeTurn) {
    currentGuard.store(guard, std::memory_order_release);
}

// libheif has joined its tile threads by the time its decode returns.
HevcGuardScope::~HevcGuardScope() { currentGuard.store(nullptr, std::memory_order_release); }
