// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files read into and written straight from a bitmap's rows: the bytes OpenCV's encoder
// writes for the same picture at its default settings (one SUB filter on
// every row, zlib at level 1 with run-length matches), without the swap into
// blue-first order and back, and without an encoder's copy of the picture.
#pragma once

#include "platform/graphics/image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whether writePngRows takes the bitmap: opaque 8-bit grey, RGB, or RGB with
// a fourth byte of padding after the colour.
bool pngRowsWritable(const CGImage& image);
// The PNG file of the bitmap as stored (no orientation), or nothing when
// pngRowsWritable refuses it or the encoder fails.
std::optional<std::vector<uint8_t>> writePngRows(const CGImage& image);

// A plain PNG file (8 or 16 bits a sample, no palette, no transparent
// colour, not interlaced) read by libpng into the 8-bit RGB, RGBA or grey
// bitmap OpenCV's decoder and the conversion to colour first would give,
// decoded into the bitmap's own buffer. A file that ends or breaks after its
// first row gives the rows read, the rest grey, and complete false. No image
// for any other file, or one without a row to give: the caller then takes
// OpenCV's road.
struct PlainPng {
    CGImageRef image;
    bool complete = true;
};
PlainPng readPlainPng(const uint8_t* bytes, size_t size);
