// SPDX-License-Identifier: GPL-3.0-or-later
// Image sources: encoded image bytes, from memory or a file, and the
// auxiliary data they carry. A HEIC photo from a phone camera carries its
// portrait effects matte as an auxiliary image
// ("urn:com:apple:photo:2018:aux:portraiteffectsmatte"), read here over libheif.
#pragma once

#include "platform/graphics/image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using CFDataRef = std::shared_ptr<const std::vector<uint8_t>>;

class CGImageSource {
public:
    explicit CGImageSource(CFDataRef data) : data_(std::move(data)) {}
    const std::vector<uint8_t>& data() const { return *data_; }

private:
    CFDataRef data_;
};
using CGImageSourceRef = std::shared_ptr<const CGImageSource>;

// The description of one auxiliary image: its type and its pixels (grey).
struct CGImageAuxiliaryDataInfo {
    std::string type;
    CGImageRef data;
};
using CFDictionaryRef = std::shared_ptr<const CGImageAuxiliaryDataInfo>;

inline constexpr const char* kCGImageAuxiliaryDataTypePortraitEffectsMatte =
    "kCGImageAuxiliaryDataTypePortraitEffectsMatte";

// None for missing or empty data, or a file that cannot be read.
CGImageSourceRef CGImageSourceCreateWithData(const CFDataRef& data, const void* options);
CGImageSourceRef CGImageSourceCreateWithURL(const std::string& path, const void* options);
// The auxiliary data of that type of image index; none when the image has none
// (every format but HEIC, a HEIC without it, an index past the first image).
CFDictionaryRef CGImageSourceCopyAuxiliaryDataInfoAtIndex(const CGImageSourceRef& source, size_t index,
                                                          const std::string& type);

// The portrait effects matte of HEIC bytes as a grey bitmap; none when the
// bytes are no HEIC, carry no matte, or an image of theirs is over the size
// limit (from its header, before any decode; logged).
CGImageRef portraitMatteInHeifData(const uint8_t* bytes, size_t size);

// loadPhotoFile, handing back the file's bytes as read (none when it could
// not be read), for a later look at them (the portrait matte) without
// opening the path again.
LoadedPhoto loadPhotoFileKeepingBytes(const std::string& path, CFDataRef* bytes);

// A file given as a portrait matte: a HEIC file's portrait matte (as image;
// one without gives the failure "it has no portrait matte"), any other
// photo file's own picture. Read as loadPhotoFile reads.
LoadedPhoto loadPortraitMatteFile(const std::string& path);
