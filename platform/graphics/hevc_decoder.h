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

#include <mutex>
#include <string>
#include <vector>

// What one heif_decode_image call of ours allows, and what the decoder told.
// libheif decodes a grid's tiles on threads of its own, so the guard is not
// the calling thread's but the process's, one decode at a time; mutex keeps
// the decoders of that one decode's tiles in turn.
struct HevcDecodeGuard {
    const SoftluneHeifLimits* limits = nullptr;
    std::mutex mutex;
    int pictures = 0;                // decoder calls so far
    SoftluneHeifRefusal refusal{};   // the first one
    std::vector<std::string>* messages = nullptr;
};

// Registers the decoders with libheif, once for the process.
void registerHevcDecoder();

// Makes guard the decoders' for its lifetime, waiting for any other decode's
// to end first. A decode without one has its pictures refused.
class HevcGuardScope {
public:
    explicit HevcGuardScope(HevcDecodeGuard* guard);
    ~HevcGuardScope();
    HevcGuardScope(const HevcGuardScope&) = delete;
    HevcGuardScope& operator=(const HevcGuardScope&) = delete;

private:
    std::unique_lock<std::mutex> turn_;
};
