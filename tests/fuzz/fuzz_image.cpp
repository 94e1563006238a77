// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: image file decoding (JPEG, PNG, WebP, TIFF, HEIC with its
// portrait matte through our HEVC decoder, and whatever else the decoders
// recognise), from a file as the photo library hands one over and as --matte
// reads one, and the HEIF box reader on its own.
#include "platform/foundation/log.h"
#include "platform/graphics/heif_header.h"
#include "platform/graphics/image.h"
#include "platform/graphics/image_source.h"
#include "platform/testing/log_capture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// One file for the whole run, removed at exit; the path is never freed, so
// the exit handler cannot outlive it.
const std::string& path() {
    static const std::string* p = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "softlune-fuzz-image-XXXXXX").string();
        int fd = mkstemp(pattern.data());
        if (fd < 0) std::abort();
        close(fd);
        auto* made = new std::string(pattern);
        std::atexit([] { std::remove(path().c_str()); });
        return made;
    }();
    return *p;
}

void check(const UIImagePtr& image) {
    if (!image) return;
    const CGImage& cg = *image->CGImage();
    if (cg.width() == 0 || cg.height() == 0) std::abort();
    // Touch the last byte: the bitmap must really be as large as it says.
    volatile uint8_t last = cg.row(cg.height() - 1)[cg.width() * cg.bytesPerPixel() - 1];
    (void)last;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The HEIF box reader on every input, whether libheif would open it or not.
    const HeifHeaderSizes heif = heifImageSizesFromHeader(data, size);
    if (!heif.damage && heif.images.empty()) std::abort();
    {
        std::ofstream out(path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    LogCapture quiet;
    LoadedPhoto photo = loadPhotoFile(path());
    check(photo.image);
    check(photo.portraitMatte);
    if (photo.portraitMatte && !photo.image) std::abort();
    // As --matte reads it: a HEIC's matte, after its photo.
    check(loadPortraitMatteFile(path()).image);
    return 0;
}
