// SPDX-License-Identifier: GPL-3.0-or-later
// The codec module's own HEVC decoder for libheif, registered above its
// built-in one: it is handed exactly the NAL units libheif would hand that
// one, so the size it holds to the limit is the size that gets decoded. The
// sequence parameter sets among them are read (each NAL unit typed by its own
// header) and a picture over the limit, or unequal to every size the decode
// declares, is refused before libde265 allocates anything. AV1 is refused
// outright. Used only inside the module.
#pragma once

#include "platform/graphics/codecs.h"

#include <string>
#include <vector>

// What one heif_decode_image call of ours allows, and what the decoder told.
// libheif decodes a grid's tiles and an alpha image on the calling thread
// once its context is set to no decoding threads, so the guard is the
// calling thread's.
struct HevcDecodeGuard {
    const SoftluneHeifLimits* limits = nullptr;
    int pictures = 0;                // decoder calls so far
    SoftluneHeifRefusal refusal{};   // the first one
    std::vector<std::string>* messages = nullptr;
};

// Registers the decoders with libheif, once for the process.
void registerHevcDecoder();

// Sets the calling thread's guard for its lifetime.
class HevcGuardScope {
public:
    explicit HevcGuardScope(HevcDecodeGuard* guard);
    ~HevcGuardScope();
    HevcGuardScope(const HevcGuardScope&) = delete;
    HevcGuardScope& operator=(const HevcGuardScope&) = delete;

private:
    HevcDecodeGuard* previous_;
};
