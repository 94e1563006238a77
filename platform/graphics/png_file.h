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
// The PNG file of 8-bit grey (1 channel), blue-first colour (3) or blue-first
// colour and alpha (4) pixels, the bytes OpenCV's encoder writes for them.
std::optional<std::vector<uint8_t>> writePngPixels(const uint8_t* data, size_t bytesPerRow, size_t width, size_t height,
                                                   int channels);

// Any PNG file read by libpng into the 8-bit bitmap OpenCV's decoder
// (IMREAD_UNCHANGED) and the conversion to colour first would give: grey,
// RGB, or RGBA where the file has alpha or a transparent colour; a palette
// expanded, fewer than 8 bits widened, 16 bits narrowed.
// Damage is learned from this one decode. A plain file (8 or 16 bits a
// sample, no palette, no transparent colour, not interlaced) that breaks
// after its first row gives the rows read, the rest grey; an ancillary chunk
// whose checksum fails is dropped and the picture given whole: damaged then.
// Any other break, any other kind of file, and a chunk claiming more bytes
// than the file has left, give no image. libpng's warnings and errors are in
// messages, for the log.
struct PngPicture {
    CGImageRef image;
    bool damaged = false;
    std::vector<std::string> messages;
};
PngPicture readPngFile(const uint8_t* bytes, size_t size);
