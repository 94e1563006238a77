// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel size of a photo read from its header alone, so a photo too large
// to decode is refused before a byte of it is decoded. Each reader walks the
// header as its decoder does, so the size it finds is the size the decoder
// allocates for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct PixelSize {
    uint64_t width = 0, height = 0;
};

// PNG and WebP bytes; nothing when the header cannot be read (the decoder
// then fails too), and for a JPEG or a TIFF, which their decoders hold to the
// limits as libjpeg and libtiff read them (codecs.h).
std::optional<PixelSize> photoPixelSizeFromHeader(const uint8_t* bytes, size_t size);

// Whether the bytes end as a whole file of their format does: JPEG's EOI or
// PNG's IEND near the end, as many bytes as WebP's RIFF header announces. A
// file cut short fails it. True for formats without such a mark (TIFF).
bool photoBytesEndWhole(const uint8_t* bytes, size_t size);

// The largest photo decoded: 200 megapixels, each side below the 32 767
// pixels of a drawing surface.
inline constexpr uint64_t kLargestPhotoPixels = 200'000'000;
inline constexpr uint64_t kLargestPhotoSide = 32'000;
