// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF in the codec module: handed to TIFF's own module
// (codecs_tiff_imgcodecs.cpp), opened beside this one on the first TIFF, once
// for the process, so a JPEG, WebP or HEIC photo never maps imgcodecs.
#include "platform/graphics/codecs_formats.h"

#include <opencv2/core.hpp>

#include <dlfcn.h>

#include <mutex>

namespace {

using TiffDecode = void (*)(const std::vector<uint8_t>*, cv::Mat*, bool*, std::vector<std::string>*);
using TiffReadFile = void (*)(const char*, cv::Mat*, bool*, std::vector<std::string>*);

struct TiffModule {
    TiffDecode decode = nullptr;
    TiffReadFile readFile = nullptr;
    std::string failure;   // why it could not be opened
};

// The module's file beside this module's own, wherever that was opened from.
std::string tiffModulePath() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&tiffModulePath), &self) || !self.dli_fname) return SOFTLUNE_CODECS_TIFF_FILE;
    const std::string own = self.dli_fname;
    const size_t slash = own.rfind('/');
    return (slash == std::string::npos ? std::string() : own.substr(0, slash + 1)) + SOFTLUNE_CODECS_TIFF_FILE;
}

const TiffModule& tiffModule() {
    static TiffModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string path = tiffModulePath();
        // Mapped for the rest of the process: the matrices it makes are freed later.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            module.decode = reinterpret_cast<TiffDecode>(dlsym(handle, "softlune_codecs_tiff_decode"));
            module.readFile = reinterpret_cast<TiffReadFile>(dlsym(handle, "softlune_codecs_tiff_read_file"));
        }
        if (!module.decode || !module.readFile) {
            const char* reason = dlerror();
            module.decode = nullptr;
            module.readFile = nullptr;
            module.failure = "TIFF's decoder module " + path + " cannot be loaded: " + (reason ? reason : "");
        }
    });
    return module;
}

}   // namespace

bool decodeTiff(const std::vector<uint8_t>& bytes, cv::Mat* decoded, bool* damaged,
                std::vector<std::string>* messages) {
    const TiffModule& module = tiffModule();
    if (!module.decode) {
        keepCodecMessage(messages, "softlune", module.failure.c_str());
        return false;
    }
    module.decode(&bytes, decoded, damaged, messages);
    return true;
}

bool readTiffFile(const char* path, cv::Mat* decoded, bool* damaged, std::vector<std::string>* messages) {
    const TiffModule& module = tiffModule();
    if (!module.readFile) {
        keepCodecMessage(messages, "softlune", module.failure.c_str());
        return false;
    }
    module.readFile(path, decoded, damaged, messages);
    return true;
}
