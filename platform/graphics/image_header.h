// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel size of a photo file read from its header alone, so a photo too
// large to decode is refused before a byte of it is decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct PixelSize {
    uint64_t width = 0, height = 0;
};

// JPEG, PNG, WebP and TIFF; nothing when the header cannot be read.
std::optional<PixelSize> photoPixelSizeFromHeader(const std::string& path);

// Whether the file's last bytes are the format's end marker (JPEG EOI, PNG
// IEND); a file cut short lacks it. True for formats without such a marker.
bool photoFileEndsWhole(const std::string& path);

// The largest photo decoded: 200 megapixels, each side below the 32 767
// pixels of a drawing surface.
inline constexpr uint64_t kLargestPhotoPixels = 200'000'000;
inline constexpr uint64_t kLargestPhotoSide = 32'000;
