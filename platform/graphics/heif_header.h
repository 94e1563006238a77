// SPDX-License-Identifier: GPL-3.0-or-later
// The sizes of every image a HEIF decode may touch, read from the file's
// boxes alone: the size each declares (its ispe property) beside the size its
// coded data gives (the HEVC sequence parameter sets, in its configuration
// and in its data, or a grid's or overlay's own size), so a file that
// declares one size and decodes to another is caught before a pixel is
// decoded. libheif sizes its images by what they declare, while its HEVC
// decoder allocates for what the parameter sets say.
#pragma once

#include "platform/graphics/image_header.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct HeifImageSize {
    // Names the image in a message: "the photo", "the portrait matte",
    // "an auxiliary image", "a tile of the photo" ...
    const char* what;
    // Nothing when the image has no ispe property.
    std::optional<PixelSize> declared;
    // The sizes its data decodes to (each sequence parameter set's picture
    // within its conformance window; a grid's or overlay's output size):
    // empty for a coding whose size is not read here (not HEVC).
    std::vector<PixelSize> coded;
    // What the decoder allocates for: the largest whole picture of the
    // parameter sets, the grid's or overlay's output size.
    PixelSize decoded;
};

struct HeifHeaderSizes {
    // The primary image first, then the images its decode reaches (a grid's
    // tiles, an overlay's or derived image's inputs) and the auxiliary images
    // of all of them (alpha, depth, the portrait matte) with theirs.
    std::vector<HeifImageSize> images;
    // Set, and images incomplete, when the boxes cannot be read or do not
    // hold together (a grid whose tiles do not fit it); the text follows
    // "the photo is damaged: ".
    const char* damage = nullptr;
};

HeifHeaderSizes heifImageSizesFromHeader(const uint8_t* bytes, size_t size);
