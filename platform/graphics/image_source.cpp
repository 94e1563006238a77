// SPDX-License-Identifier: GPL-3.0-or-later
// Image sources over encoded bytes and their auxiliary portrait matte.
#include "platform/graphics/image_source.h"

#include "platform/foundation/file_read.h"
#include "platform/foundation/log.h"

#include <limits>

CGImageSourceRef CGImageSourceCreateWithData(const CFDataRef& data, const void*) {
    if (!data || data->empty()) return nullptr;
    return std::make_shared<CGImageSource>(data);
}

CGImageSourceRef CGImageSourceCreateWithURL(const std::string& path, const void* options) {
    // Opened once, and only a plain file: a FIFO or device would never end.
    std::optional<std::vector<uint8_t>> bytes = readRegularFileBytes(path, std::numeric_limits<size_t>::max(), 0);
    if (!bytes) {
        NSLog("cannot open image file %@", path);
        return nullptr;
    }
    return CGImageSourceCreateWithData(std::make_shared<std::vector<uint8_t>>(std::move(*bytes)), options);
}

CFDictionaryRef CGImageSourceCopyAuxiliaryDataInfoAtIndex(const CGImageSourceRef& source, size_t index,
                                                          const std::string& type) {
    // A photo file holds one image; the matte is the only auxiliary data read.
    if (!source || index != 0 || type != kCGImageAuxiliaryDataTypePortraitEffectsMatte) return nullptr;
    CGImageRef matte = portraitMatteInHeifData(source->data().data(), source->data().size());
    if (!matte) return nullptr;
    return std::make_shared<CGImageAuxiliaryDataInfo>(CGImageAuxiliaryDataInfo{type, matte});
}
