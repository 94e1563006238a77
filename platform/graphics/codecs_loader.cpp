// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the codec module on first use and resolves its entry points.
#include "platform/graphics/codecs.h"

#include "platform/foundation/module_loading.h"

#ifndef SOFTLUNE_CODECS_BUILD_TREE
#define SOFTLUNE_CODECS_BUILD_TREE ""
#endif
#ifndef SOFTLUNE_CODECS_BUILD_PATH
#define SOFTLUNE_CODECS_BUILD_PATH ""
#endif
#ifndef SOFTLUNE_CODECS_FROM_BIN
#define SOFTLUNE_CODECS_FROM_BIN "../lib/softlune/libsoftlune_codecs.so"
#endif
#ifndef SOFTLUNE_INSTALL_CODECS
#define SOFTLUNE_INSTALL_CODECS "/usr/local/lib/softlune/libsoftlune_codecs.so"
#endif

namespace {

bool resolve(void* module, CodecEntryPoints& e) {
    return resolveModuleEntry(module, "softlune_codecs_decode", e.decode) &&
           resolveModuleEntry(module, "softlune_codecs_decode_tiff", e.decodeTiff) &&
           resolveModuleEntry(module, "softlune_codecs_decode_damaged_webp", e.decodeDamagedWebp) &&
           resolveModuleEntry(module, "softlune_codecs_encode", e.encode) &&
           resolveModuleEntry(module, "softlune_codecs_heif_open", e.heifOpen) &&
           resolveModuleEntry(module, "softlune_codecs_heif_close", e.heifClose) &&
           resolveModuleEntry(module, "softlune_codecs_heif_sizes", e.heifSizes) &&
           resolveModuleEntry(module, "softlune_codecs_heif_decode", e.heifDecode);
}

// Decoding runs on several threads side by side, any of them first.
// Made on the first call, so that no other file's start-up finds it unmade.
ModuleOnFirstUse<CodecEntryPoints, CodecModuleFailure>& module() {
    static ModuleOnFirstUse<CodecEntryPoints, CodecModuleFailure> loader{"image codec module", codecModulePath,
                                                                         resolve};
    return loader;
}

}   // namespace

std::string codecModulePath() {
    return modulePathForThisProgram(SOFTLUNE_CODECS_BUILD_TREE, SOFTLUNE_CODECS_BUILD_PATH, SOFTLUNE_CODECS_FROM_BIN,
                                    SOFTLUNE_INSTALL_CODECS);
}

const CodecEntryPoints* codecModule() { return module().get(); }

CodecModuleFailure codecModuleFailure() { return module().failure(); }

void overrideCodecModulePath(const std::string& path) { module().overridePath(path); }
