// SPDX-License-Identifier: GPL-3.0-or-later
// What the decoder cannot see of a HEIF file, read from its boxes alone: the
// images a decode may touch and their relations (a grid's tiles, the
// auxiliary images), the size each declares (its ispe property), and the
// size libheif allocates for a grid or an overlay, from the derived image's
// own data. The HEVC pictures' sizes are the module's HEVC decoder's to
// check, on the very units libheif hands it (hevc_decoder.h). Where it reads
// what libheif reads it follows libheif's rules: the first property of a kind
// wins, at most 32 extents an item, each distinct image read once.
#pragma once

#include "platform/graphics/image_header.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

enum class HeifCoding { hevc, av1, derived, other };

struct HeifImageSize {
    // Names the image in a message: "the photo", "the portrait matte",
    // "an auxiliary image", "a tile of the photo" ...
    const char* what;
    // Nothing when the image has no ispe property.
    std::optional<PixelSize> declared;
    // A grid's or overlay's output size, from its data: empty for a coded
    // picture.
    std::vector<PixelSize> coded;
    // What libheif allocates for a grid or an overlay: its output size.
    PixelSize decoded;
    HeifCoding coding;
};

struct HeifHeaderSizes {
    // The primary image first, then the images its decode reaches (a grid's
    // tiles, an overlay's or derived image's inputs, once for each time they
    // are named) and the auxiliary images of all of them (alpha, depth, the
    // portrait matte) with theirs.
    std::vector<HeifImageSize> images;
    // Set, and images incomplete, when the boxes cannot be read or do not
    // hold together (a grid whose tiles do not fit it); the text follows
    // "the photo is damaged: ".
    const char* damage = nullptr;
};

HeifHeaderSizes heifImageSizesFromHeader(const uint8_t* bytes, size_t size);
