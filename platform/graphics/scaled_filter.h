// SPDX-License-Identifier: GPL-3.0-or-later
// A large picture filtered down into a small one (cairo's GOOD filter, the
// edges padded) by fixed row bands on the row pool. The bands are the
// picture's own, whatever the number of threads, so a picture filtered again
// in part comes out as filtering all of it would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_matrix cairo_matrix_t;
typedef struct _cairo_rectangle_int cairo_rectangle_int_t;

// The source (an image surface) drawn into the picture (ARGB32) under the
// matrix, from the source's pixels to the picture's, replacing what was
// there: everywhere, or only within the given pixel rectangles of the picture.
void filterDownInBands(cairo_surface_t* picture, cairo_surface_t* source, const cairo_matrix_t& matrix,
                       const std::vector<cairo_rectangle_int_t>* parts);

// The same straight from an image's bytes, with no surface made of them:
// four a pixel in memory order R, G, B and then padding (opaque) or
// premultiplied alpha, rows bytesPerRow apart. pixman's box filter stands in
// for cairo's; a picture made this way is only ever filtered this way, so a
// part filtered again still matches the whole.
void filterDownFromBytesInBands(cairo_surface_t* picture, const uint8_t* bytes, size_t width, size_t height,
                                size_t bytesPerRow, bool opaque, const cairo_matrix_t& matrix,
                                const std::vector<cairo_rectangle_int_t>* parts);
