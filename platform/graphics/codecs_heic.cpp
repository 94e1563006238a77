// SPDX-License-Identifier: GPL-3.0-or-later
// The codec module's HEIF entry points (codecs.h), through libheif, whose
// HEVC pictures go to our own decoder (hevc_decoder.h).
#include "platform/graphics/codecs.h"
#include "platform/graphics/hevc_decoder.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Owns the context and the primary handle; heif_open can fail with either still null, so the
// destructor releases only what was set, the handle before its context.
struct SoftluneHeif {
    heif_context* ctx = nullptr;
    heif_image_handle* primary = nullptr;
    ~SoftluneHeif() {
        if (primary) heif_image_handle_release(primary);
        if (ctx) heif_context_free(ctx);
    }
};

namespace {

// Compared whole, with strcmp, against each auxiliary image's type by isPortraitMatte.
constexpr const char* kPortraitMatteType = "urn:com:apple:photo:2018:aux:portraiteffectsmatte";

// Released on every way out, the sink's exceptions included.
struct HeifImage {
    heif_image* image = nullptr;
    ~HeifImage() {
        if (image) heif_image_release(image);
    }
};
// Declared inside each loop pass, so every auxiliary handle is released at the pass's end, on
// continue and return alike.
struct HeifHandle {
    heif_image_handle* handle = nullptr;
    ~HeifHandle() {
        if (handle) heif_image_handle_release(handle);
    }
};

// Decodes one handle through libheif and hands the plane to sink once; false on a libheif error, a
// null image, any decoding warning, or an empty plane, each before sink is called.
bool decodePlane(heif_image_handle* handle, bool grey, HevcDecodeGuard* guard, SoftluneCodecsPlaneSink sink,
                 void* context) {
    HeifImage img;
    heif_error err{};
    {
        // Only libheif's decode runs inside the guard's scope, so only the pictures it hands the
        // HEVC decoder are held to the guard's limits.
        HevcGuardScope scope(guard);
        err = grey ? heif_decode_image(handle, &img.image, heif_colorspace_monochrome, heif_chroma_monochrome, nullptr)
                   : heif_decode_image(handle, &img.image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    }
    // A call that reports Ok yet gives no image also fails; only a non-empty libheif message is
    // logged.
    if (err.code != heif_error_Ok || !img.image) {
        if (err.code != heif_error_Ok && err.message && *err.message && guard->messages)
            guard->messages->push_back(std::string("libheif: ") + err.message);
        return false;
    }
    // libheif decodes what it can and lists what it found wrong on the way.
    const int warnings = heif_image_get_decoding_warnings(img.image, 0, nullptr, 0);
    if (warnings > 0) {
        std::vector<heif_error> told(static_cast<size_t>(warnings));
        // The first call, given no array, counted the warnings; this one fills told, and every one
        // is logged before the decode is refused.
        heif_image_get_decoding_warnings(img.image, 0, told.data(), warnings);
        for (const heif_error& w : told)
            if (guard->messages) guard->messages->push_back(std::string("libheif: ") + (w.message ? w.message : ""));
        return false;
    }
    // Grey reads the luma plane; RGB is one interleaved plane of three bytes a pixel.
    heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(img.image, channel, &stride);
    int w = heif_image_get_width(img.image, channel), h = heif_image_get_height(img.image, channel);
    if (!plane || w <= 0 || h <= 0) return false;
    // The plane belongs to img, released when this returns, so sink must copy what it keeps.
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
bool decodePortraitMatte(heif_image_handle* primary, HevcDecodeGuard* guard, SoftluneCodecsPlaneSink sink,
                         void* context) {
    int count = heif_image_handle_get_number_of_auxiliary_images(primary, 0);
    // No auxiliary images, or a failed count, means no matte.
    if (count <= 0) return false;
    std::vector<heif_item_id> ids(count);
    heif_image_handle_get_list_of_auxiliary_image_IDs(primary, 0, ids.data(), count);
    for (heif_item_id id : ids) {
        HeifHandle aux;
        if (heif_image_handle_get_auxiliary_image_handle(primary, id, &aux.handle).code != heif_error_Ok) continue;
        // A matte that fails to decode leaves the search going, as a later one may.
        if (isPortraitMatte(aux.handle) && decodePlane(aux.handle, true, guard, sink, context)) return true;
        // A refusal by the HEVC decoder ends the search at once: later auxiliary images are not
        // tried.
        if (guard->refusal.kind != SoftluneHeifRefusalKind::none) return false;
    }
    return false;
}

}   // namespace

extern "C" {

// registerHevcDecoder runs before any decode can start. The bytes are read without a copy, so they
// must outlive the returned object; the unique_ptr frees a half-made one on each early return.
__attribute__((visibility("default"))) SoftluneHeif* softlune_codecs_heif_open(const uint8_t* bytes, size_t size,
                                                                               std::string* error) {
    registerHevcDecoder();
    auto heif = std::make_unique<SoftluneHeif>();
    heif->ctx = heif_context_alloc();
    // A failing allocation or primary lookup returns null with error left as the caller passed it.
    if (!heif->ctx) return nullptr;
    heif_error err = heif_context_read_from_memory_without_copy(heif->ctx, bytes, size, nullptr);
    if (err.code != heif_error_Ok) {
        *error = err.message ? err.message : "";
        return nullptr;
    }
    if (heif_context_get_primary_image_handle(heif->ctx, &heif->primary).code != heif_error_Ok) return nullptr;
    // Ownership passes to the caller, to be ended by softlune_codecs_heif_close.
    return heif.release();
}

__attribute__((visibility("default"))) void softlune_codecs_heif_close(SoftluneHeif* heif) { delete heif; }

__attribute__((visibility("default"))) void softlune_codecs_heif_sizes(const SoftluneHeif* heif,
                                                                       std::vector<SoftluneHeifImage>* images) {
    // The primary always comes first, never marked as a matte; auxiliary images follow in
    // libheif's listed order, any whose handle cannot be opened left out.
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

// Each call builds its own guard with the caller's limits and messages, then copies the guard's
// refusal out whatever the result.
__attribute__((visibility("default"))) bool softlune_codecs_heif_decode(SoftluneHeif* heif, bool portraitMatte,
                                                                        const SoftluneHeifLimits* limits,
                                                                        SoftluneCodecsPlaneSink sink, void* context,
                                                                        SoftluneHeifRefusal* refusal,
                                                                        std::vector<std::string>* messages) {
    HevcDecodeGuard guard;
    guard.limits = limits;
    guard.messages = messages;
    // libheif applies the file's rotation and mirroring, so the picture comes upright.
    const bool decoded = portraitMatte ? decodePortraitMatte(heif->primary, &guard, sink, context)
                                       : decodePlane(heif->primary, false, &guard, sink, context);
    *refusal = guard.refusal;
    // A refusal makes the result false even when sink was already given a plane.
    return decoded && guard.refusal.kind == SoftluneHeifRefusalKind::none;
}
}   // extern "C"
